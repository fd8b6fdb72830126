// PropTree.cpp: the tree's structure: handles, lists, derived lists, copies, deletion, stamps and notifications.
#include "platform/proplib/PropTree.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <set>

namespace qxprop {

namespace {

// Handler calls running on this thread: (method, changed component).
thread_local std::vector<std::pair<QxHandle, QxHandle>> tRunningHandlers;

// Appends h unless it is already there, so a handle keeps the place of its first appearance. The
// search is linear.
void AddUnique(std::vector<QxHandle>& v, QxHandle h)
{
    if (std::find(v.begin(), v.end(), h) == v.end()) v.push_back(h);
}

// Copies the attribute groups `groups` of src into dst.
void CopyGroups(Node& dst, const Node& src, uint32_t groups)
{
    // Assigning through CopyGroups replaces a group as a whole; values are not merged one by one.
    if (groups & kFValues) dst.values = src.values;
    for (int k = 0; k < 4; ++k) {
        // Shifting kFMax by k walks the four neighbouring bits, the order LimitSlot uses: k = 0 is
        // kFMax, k = 2 is kFStep and k = 3 is kFDefault.
        if (groups & (kFMax << k)) {
            dst.limits[k] = src.limits[k];
            dst.limitSet[k] = src.limitSet[k];
            // defaultTaken belongs to the default group. Left behind, it would no longer agree
            // with the default that limits[3] now holds.
            if (k == 3) dst.defaultTaken = src.defaultTaken;
        }
    }
    if (groups & kFDict) dst.dict = src.dict;
    if (groups & kFFlags) dst.flags = src.flags;
    if (groups & kFDoc) dst.doc = src.doc;
    if (groups & kFText25) dst.text25 = src.text25;
    if (groups & kFText31) dst.text31 = src.text31;
    if (groups & kFText48) dst.text48 = src.text48;
    if (groups & kFRepr) dst.repr = src.repr;
    // The pointer is copied, not what it points to, so source and copy share one object. The same
    // goes for callback below.
    if (groups & kFPointer) dst.pointer = src.pointer;
    if (groups & kFCount40) dst.count40 = src.count40;
    if (groups & kFAttr64) dst.attr64 = src.attr64;
    if (groups & kFCallback) dst.callback = src.callback;
    if (groups & kFFormat) dst.format = src.format;
    // From here on dst answers for these groups itself, and later changes of them in a base list
    // no longer show through.
    dst.mask |= groups;
}

}  // namespace

// Must run after the data lock has been released, because handlers are foreign code that may call
// back into the library. It works on the copies gathered by Notify and doesn't look at the tree.
void NotifyBatch::Deliver()
{
    for (PendingCall& call : calls) {
        const auto key = std::make_pair(call.method, call.changed);
        // A handler that writes the component it is being called for would otherwise call itself
        // without end. The pair is compared, so the same method still runs for a different
        // component, and another thread is not held back because the list is thread-local.
        if (std::find(tRunningHandlers.begin(), tRunningHandlers.end(), key) != tRunningHandlers.end()) continue;
        tRunningHandlers.push_back(key);
        QxValRecord arg{};
        arg.type = QXP_TYPE_INT;
        // The handler gets the handle of the changed component as its one argument, not the new
        // value.
        arg.v.i = call.changed;
        try {
            call.fn(call.method, 0, call.inst.data(), static_cast<int>(call.inst.size()), &arg, 1);
        } catch (...) {
            // A handler's exception must not cross the library; the write itself has succeeded.
        }
        // Reached after an exception too, since the catch above swallows it. Skipping the pop
        // would silence this pair on this thread for good.
        tRunningHandlers.pop_back();
    }
    // Emptying the batch makes a second Deliver do nothing.
    calls.clear();
}

PropTree& PropTree::Instance()
{
    // Never destroyed: static objects of other modules may still call the library while the process exits.
    static PropTree* tree = new PropTree;
    return *tree;
}

PropTree::PropTree()
{
    ResetAll();
}

// Drops the whole tree and builds the two fixed lists: the pseudo list 0, whose entry 0 holds the
// root list 1. Handle 0 therefore names the root. m_lastStamp is left alone, so stamps keep rising
// across a reset.
void PropTree::ResetAll()
{
    const ChangeLock lock(*this);
    m_lists.clear();
    // One slot per possible ID, with the ID as index. The vector keeps this size afterwards, so an
    // ID up to kMaxListId can index it without a further check.
    m_lists.resize(kMaxListId + 1);
    m_callbacks.clear();
    auto pseudo = std::make_unique<List>();
    pseudo->id = kPseudoId;
    pseudo->self.kind = Kind::List;
    pseudo->self.mask = kFAll;
    pseudo->self.localOrigin = true;
    auto root = std::make_unique<List>();
    root->id = kRootId;
    root->self.kind = Kind::List;
    root->self.mask = kFAll;
    root->self.localOrigin = true;
    root->self.flags = QXP_FLAG_READ;
    // Owner 0 is list 0, index 0: the pseudo list's entry made below. With -1 the root would count
    // as not inserted.
    root->owner = 0;
    auto entry = std::make_unique<Node>();
    entry->kind = Kind::List;
    entry->mask = kFAll;
    entry->localOrigin = true;
    entry->child = kRootId;
    pseudo->entries.emplace(0, std::move(entry));
    m_lists[kPseudoId] = std::move(pseudo);
    m_lists[kRootId] = std::move(root);
    m_nextId = 2;
    // IDs 2 to kMaxListId are free, which is kMaxListId - 1 of them. NewList and DeleteImpl must
    // keep this count in step with the empty slots, since callers check it before they start a
    // change.
    m_freeIds = kMaxListId - 1;
}

// ---- lookup ---------------------------------------------------------------------------------------------------

List* PropTree::GetList(int id) const
{
    // ID 0 is refused so that callers can't reach the pseudo list by its number.
    if (id <= 0 || id > kMaxListId) return nullptr;
    return m_lists[static_cast<size_t>(id)].get();
}

// The parent's ID is the upper half of the owner handle: owner 0x00030005 means entry 5 of list 3.
// The result is null for a list that is not inserted and for the root, which ends upward walks
// before the pseudo list.
List* PropTree::ParentOf(const List* l) const
{
    if (!l || l->owner < 0 || l->id == kRootId) return nullptr;
    const uint32_t pid = static_cast<uint32_t>(l->owner) >> 16;
    return pid <= kMaxListId ? m_lists[pid].get() : nullptr;
}

// Gives the nearest node for an index, an override before the base's node. It may belong to a base
// list, so writers go through Local instead of changing it.
Node* PropTree::FirstNode(const List* l, uint16_t idx) const
{
    for (const List* cur = l; cur; cur = BaseOf(cur)) {
        if (Node* n = cur->entries.Get(idx)) return n;
    }
    return nullptr;
}

// Splits the handle into list ID (upper 16 bits) and index (lower 16 bits) and fills c. Handle
// 0x00030005 is entry 5 of list 3, even when the node itself comes from a base of list 3. The
// pointers in c hold only while the tree's structure stands, so the caller needs the data lock.
bool PropTree::Find(QxHandle h, Comp& c) const
{
    if (h < 0) return false;
    const uint32_t id = static_cast<uint32_t>(h) >> 16;
    if (id > kMaxListId) return false;
    List* owner = m_lists[id].get();
    if (!owner) return false;
    const uint16_t idx = static_cast<uint16_t>(h & 0xFFFF);
    Node* n = FirstNode(owner, idx);
    if (!n) return false;
    c.h = h;
    c.owner = owner;
    c.idx = idx;
    c.entry = n;
    c.list = nullptr;
    if (n->kind == Kind::List) {
        // A list entry of a derived list always has its own mirror; one inherited from the base would hold the
        // base's sub-list, which this list must not change.
        auto it = owner->entries.find(idx);
        if (it == owner->entries.end()) return false;
        c.entry = it->second.get();
        c.list = m_lists[c.entry->child].get();
        if (!c.list) return false;
    }
    return true;
}

// Walks from the list towards its bases and returns the first node that holds the attribute group.
// Null means that no list in the chain settled the question.
const Node* PropTree::ResolveEntry(const List* l, uint16_t idx, uint32_t field) const
{
    for (const List* cur = l; cur; cur = BaseOf(cur)) {
        const Node* n = cur->entries.Get(idx);
        if (!n) continue;
        if (n->mask & field) return n;
        // A node created in this list shadows whatever the base has at the same index, so the walk
        // must stop here even if the group is not set. Going on would mix in attributes of an
        // unrelated component.
        if (n->localOrigin) return n;
    }
    return nullptr;
}

// Counterpart of ResolveEntry for a list's own attributes. When no list of the chain holds the
// group it falls back to l's own node, so the result is not null.
const Node* PropTree::ResolveSelf(const List* l, uint32_t field) const
{
    const List* cur = l;
    for (; cur; cur = BaseOf(cur)) {
        if (cur->self.mask & field) return &cur->self;
        if (!cur->base) break;
    }
    return &l->self;
}

// A list component keeps its attributes in the self node of the list it holds, so the two kinds
// take different chains. For an entry, c.entry is the fallback.
const Node* PropTree::Resolve(const Comp& c, uint32_t field) const
{
    if (c.list) return ResolveSelf(c.list, field);
    const Node* n = ResolveEntry(c.owner, c.idx, field);
    return n ? n : c.entry;
}

// The node to write to. For an inherited entry it creates an empty override in the owner list, so
// that the write doesn't reach the base list and the others derived from it. Calling it therefore
// can change the tree, even if nothing is written afterwards.
Node& PropTree::Local(const Comp& c)
{
    if (c.list) return c.list->self;
    auto it = c.owner->entries.find(c.idx);
    if (it != c.owner->entries.end()) return *it->second;
    auto n = std::make_unique<Node>();
    n->kind = c.entry->kind;
    n->name = c.entry->name;
    n->type = c.entry->type;
    // With no groups held, reads still go on to the base. A writer has to set the bit of the group
    // it fills, or ResolveEntry will pass this node by.
    n->mask = 0;
    // The reference stays good after the move and when the table grows, because the table holds
    // pointers to nodes and not the nodes themselves.
    Node& ref = *n;
    c.owner->entries.emplace(c.idx, std::move(n));
    return ref;
}

// The merged view of a list and its bases, in index order. emplace leaves an existing key alone,
// so the node nearest to l wins.
std::map<uint16_t, Node*> PropTree::Entries(const List* l) const
{
    std::map<uint16_t, Node*> out;
    for (const List* cur = l; cur; cur = BaseOf(cur))
        for (const auto& [idx, n] : cur->entries) out.emplace(idx, n.get());
    return out;
}

// Steps through the merged view without building it: the smallest of the next indices in the
// chain. With own entries 0 and 7 and base entries 0 and 3, the index after 0 is 3, then 7, then
// -1.
int PropTree::NextIndex(const List* l, int idx) const
{
    int next = -1;
    for (const List* cur = l; cur; cur = BaseOf(cur)) {
        const int n = cur->entries.NextAfter(idx);
        if (n >= 0 && (next < 0 || n < next)) next = n;
    }
    return next;
}

int PropTree::EntryCount(const List* l) const
{
    if (!l->base) return static_cast<int>(l->entries.size());
    // An override and the node it overrides share an index and count once, so adding up the table
    // sizes would give too much.
    return static_cast<int>(Entries(l).size());
}

std::string PropTree::NameOf(const Comp& c) const
{
    return c.list ? c.list->self.name : c.entry->name;
}

int PropTree::Flags(const Comp& c) const
{
    return Resolve(c, kFFlags)->flags;
}

// A linear search in index order, so the lowest index wins when a name occurs twice. The handle
// carries l's own ID for inherited entries too, which makes a later write through it land in l and
// not in the base.
QxHandle PropTree::FindByName(const List* l, const std::string& name) const
{
    if (!l->base) {
        for (const auto& [idx, n] : l->entries)
            if (n->name == name) return static_cast<QxHandle>((static_cast<uint32_t>(l->id) << 16) | idx);
        return -1;
    }
    for (const auto& [idx, n] : Entries(l))
        if (n->name == name) return static_cast<QxHandle>((static_cast<uint32_t>(l->id) << 16) | idx);
    return -1;
}

bool PropTree::HasName(const List* l, const std::string& name) const
{
    return FindByName(l, name) != -1;
}

// Picks the index for a new entry from the low 16 bits of *position: one past the highest in use
// for the append codes, otherwise exactly the index asked for. Gaps are not filled when appending:
// with 0, 1 and 5 in use the result is 6.
int PropTree::PlaceIndex(const List* l, int* position, uint16_t& idx) const
{
    const uint32_t p = static_cast<uint32_t>(*position) & 0xFFFF;
    if (p == QXP_POS_APPEND || p == QXP_POS_APPEND2) {
        int last = -1;
        // The bases count as well. Appending after l's own last entry alone could land on an
        // inherited index and shadow it.
        for (const List* cur = l; cur; cur = BaseOf(cur))
            last = std::max(last, cur->entries.Last());
        if (last + 1 > kMaxIndex) return QXP_E_LIST_ENTRY_OCCUPIED;
        idx = static_cast<uint16_t>(last + 1);
        return QXP_OK;
    }
    // An index occupied in a base list is refused too, for the same reason.
    if (p > kMaxIndex || FirstNode(l, static_cast<uint16_t>(p))) return QXP_E_LIST_ENTRY_OCCUPIED;
    idx = static_cast<uint16_t>(p);
    return QXP_OK;
}

// ---- lists ----------------------------------------------------------------------------------------------------

List* PropTree::NewList(int& error)
{
    // This check also keeps the search below finite: it runs round until it meets an empty slot.
    if (m_freeIds <= 0) {
        error = QXP_E_LIST_ID_EXHAUSTED;
        return nullptr;
    }
    uint16_t id = m_nextId;
    while (m_lists[id]) id = id >= kMaxListId ? 2 : static_cast<uint16_t>(id + 1);
    // The search goes on from the last ID given out and wraps to 2, so the ID of a deleted list is
    // not handed out again at once.
    m_nextId = id >= kMaxListId ? 2 : static_cast<uint16_t>(id + 1);
    auto l = std::make_unique<List>();
    l->id = id;
    l->self.kind = Kind::List;
    List* raw = l.get();
    m_lists[id] = std::move(l);
    --m_freeIds;
    error = QXP_OK;
    return raw;
}

// The number of list IDs a derived list or a copy of l will use up, l included. Looking at l's own
// table is enough, as a derived list holds its own mirrors of the base's sub-lists.
int PropTree::SubtreeLists(const List* l) const
{
    int n = 1;
    for (const auto& [idx, node] : l->entries)
        if (node->kind == Kind::List && m_lists[node->child]) n += SubtreeLists(m_lists[node->child].get());
    return n;
}

// The lists from l up to the top of its tree, l included.
int PropTree::DepthOf(const List* l) const
{
    int depth = 0;
    for (const List* up = l; up; up = ParentOf(up)) ++depth;
    return depth;
}

// The levels of lists in l's subtree, l included; bounded by kMaxDepth, so the walk may recurse.
int PropTree::HeightOf(const List* l) const
{
    int below = 0;
    for (const auto& [idx, node] : l->entries)
        if (node->kind == Kind::List && m_lists[node->child])
            below = std::max(below, HeightOf(m_lists[node->child].get()));
    return below + 1;
}

// The lists that get a sub-list inserted into parent: parent and every list derived from it, however far removed.
std::vector<const List*> PropTree::ViewsOf(const List* parent) const
{
    std::vector<const List*> views(1, parent);
    // The vector grows while it is walked, hence the loop by index. With A derived from P and B
    // from A, it goes from {P} to {P, A} to {P, A, B}.
    for (size_t k = 0; k < views.size(); ++k)
        for (uint16_t d : views[k]->derived)
            if (m_lists[d]) views.push_back(m_lists[d].get());
    return views;
}

// Whether a subtree of `height` levels inserted into these lists would nest deeper than kMaxDepth.
bool PropTree::NestsTooDeep(const std::vector<const List*>& views, int height) const
{
    for (const List* view : views)
        if (DepthOf(view) + height > kMaxDepth) return true;
    return false;
}

int PropTree::CreateList(int* outId, const char* name, int type, int flags)
{
    const ChangeLock lock(*this);
    int error = QXP_OK;
    List* l = NewList(error);
    if (!l) return error;
    l->self.name = name;
    l->self.type = type;
    l->self.flags = flags;
    // A list without a base has nobody to ask, so it must hold every group.
    l->self.mask = kFAll;
    l->self.localOrigin = true;
    *outId = l->id;
    return QXP_OK;
}

// Creates a list that inherits from base and mirrors its whole subtree, by mutual recursion with
// Mirror. It uses SubtreeLists(base) IDs, which the caller has to make sure are free before the
// first one is taken.
List* PropTree::DerivedImpl(List* base, const std::string& name)
{
    int error = QXP_OK;
    List* d = NewList(error);
    if (!d) return nullptr;  // callers check the free IDs first; this only keeps a miscount harmless
    d->self.name = name;
    d->self.type = base->self.type;
    // The empty mask makes each attribute group resolve to the base until it is overridden. The
    // type has no group of its own, so it was copied above.
    d->self.mask = 0;
    d->base = base->id;
    base->derived.push_back(d->id);
    for (const auto& [idx, node] : base->entries)
        if (node->kind == Kind::List && m_lists[node->child]) Mirror(d, idx, m_lists[node->child].get());
    return d;
}

// Gives derived list d its own sub-list at idx, derived from the base's sub-list, and passes it on to the lists
// derived from d. An entry of d's own at that index shadows the base's and stays.
void PropTree::Mirror(List* d, uint16_t idx, List* baseChild)
{
    if (d->entries.count(idx)) return;
    List* dc = DerivedImpl(baseChild, baseChild->self.name);
    if (!dc) return;
    auto n = std::make_unique<Node>();
    n->kind = Kind::List;
    n->name = baseChild->self.name;
    // The entry keeps mask 0 and localOrigin false. IsMirror relies on the latter to tell a mirror
    // from a list inserted here directly.
    n->child = dc->id;
    d->entries.emplace(idx, std::move(n));
    dc->owner = static_cast<QxHandle>((static_cast<uint32_t>(d->id) << 16) | idx);
    for (uint16_t dd : std::vector<uint16_t>(d->derived))
        if (m_lists[dd]) Mirror(m_lists[dd].get(), idx, dc);
}

int PropTree::CreateDerivedList(int* outId, int baseId, const char* name)
{
    const ChangeLock lock(*this);
    List* base = GetList(baseId);
    // The root can't be a base, nor can it be copied, inserted or deleted by the calls below.
    if (!base || base->id == kRootId) return QXP_E_INVALID_LIST_ID;
    if (SubtreeLists(base) > m_freeIds) return QXP_E_LIST_ID_EXHAUSTED;
    List* d = DerivedImpl(base, name ? std::string(name) : base->self.name);
    if (!d) return QXP_E_LIST_ID_EXHAUSTED;
    *outId = d->id;
    return QXP_OK;
}

// Does the linking without a check. The caller has made sure that idx is free, that no cycle
// arises and that enough IDs are left for the mirrors.
void PropTree::InsertImpl(List* parent, List* child, uint16_t idx)
{
    auto n = std::make_unique<Node>();
    n->kind = Kind::List;
    n->name = child->self.name;
    n->mask = kFAll;
    n->localOrigin = true;
    n->child = child->id;
    parent->entries.emplace(idx, std::move(n));
    // Entry and owner must point at each other: downward walks use child, upward ones use owner.
    child->owner = static_cast<QxHandle>((static_cast<uint32_t>(parent->id) << 16) | idx);
    for (uint16_t d : std::vector<uint16_t>(parent->derived))
        if (m_lists[d]) Mirror(m_lists[d].get(), idx, child);
    TouchList(parent, NextStamp());
}

// All checks come before the first change, so a refused insertion leaves the tree as it was.
// *position is the wanted place on entry and the handle of the new component on success.
int PropTree::InsertList(int parentId, int id, int* position)
{
    const ChangeLock lock(*this);
    List* parent = GetList(parentId);
    List* child = GetList(id);
    if (!parent || !child) return QXP_E_INVALID_LIST_ID;
    if (child->owner != -1 || child->id == kRootId) return QXP_E_COMPONENT_HAS_OWNER_ALREADY;
    // The parent and every list derived from it get the child (or a list derived from it): none of them may be
    // the child or lie below it, or the tree would hold itself.
    const std::vector<const List*> views = ViewsOf(parent);
    for (const List* view : views)
        for (const List* up = view; up; up = ParentOf(up))
            if (up == child) return QXP_E_INCOMPATIBLE_COMPONENTS;
    // The derived lists are checked along with the parent, because one of them may sit deeper in
    // the tree than the parent does.
    if (NestsTooDeep(views, HeightOf(child))) return QXP_E_UNSUPPORTED_OPERATION;
    if (HasName(parent, child->self.name)) return QXP_E_COMPONENT_ALREADY_REGISTERED;
    uint16_t idx = 0;
    if (int r = PlaceIndex(parent, position, idx); r != QXP_OK) return r;
    // Lists derived from the parent each get a derived copy of the new sub-list.
    if (static_cast<int>(views.size() - 1) * SubtreeLists(child) > m_freeIds) return QXP_E_LIST_ID_EXHAUSTED;
    InsertImpl(parent, child, idx);
    *position = child->owner;
    return QXP_OK;
}

// Writes into out the list's attributes as they read now, each group taken from the list that
// supplies it. The result needs no base. Stamp, suspension and pending notifications start afresh.
void PropTree::MaterializeSelf(const List* l, Node& out) const
{
    out = Node{};
    out.kind = Kind::List;
    out.name = l->self.name;
    out.type = l->self.type;
    out.localOrigin = true;
    for (uint32_t bit = 1; bit & kFAll; bit <<= 1) CopyGroups(out, *ResolveSelf(l, bit), bit);
    for (const List* cur = l; cur; cur = BaseOf(cur))
        for (QxHandle m : cur->self.handlers) AddUnique(out.handlers, m);
}

// Does for an entry what MaterializeSelf does for a list. The index must exist somewhere in the
// chain, since the first node is used without a test.
void PropTree::Materialize(const List* l, uint16_t idx, Node& out) const
{
    const Node* first = FirstNode(l, idx);
    out = Node{};
    out.kind = first->kind;
    out.name = first->name;
    out.type = first->type;
    out.localOrigin = true;
    for (uint32_t bit = 1; bit & kFAll; bit <<= 1) {
        const Node* n = ResolveEntry(l, idx, bit);
        if (n) CopyGroups(out, *n, bit);
    }
    for (const List* cur = l; cur; cur = BaseOf(cur)) {
        auto it = cur->entries.find(idx);
        if (it == cur->entries.end()) continue;
        const Node& n = *it->second;
        for (QxHandle m : n.handlers) AddUnique(out.handlers, m);
        if (!out.fn && n.fn) { out.fn = n.fn; out.inst = n.inst; }
        // Nodes further down are shadowed by this one, so their handlers and function don't belong
        // to the component.
        if (n.localOrigin) break;
    }
}

// Copies a list with its subtree into lists that have no base, and notes each pair of old and new
// ID in idMap. The caller must have checked that SubtreeLists(src) IDs are free.
List* PropTree::CopyImpl(const List* src, const std::string& name, std::vector<std::pair<uint16_t, uint16_t>>& idMap)
{
    int error = QXP_OK;
    List* dst = NewList(error);
    MaterializeSelf(src, dst->self);
    dst->self.name = name;
    idMap.emplace_back(src->id, dst->id);
    for (const auto& [idx, first] : Entries(src)) {
        if (first->kind == Kind::List) {
            auto it = src->entries.find(idx);
            if (it == src->entries.end() || !m_lists[it->second->child]) continue;
            const List* sub = m_lists[it->second->child].get();
            List* copy = CopyImpl(sub, sub->self.name, idMap);
            // The copy has no derived lists yet, so this creates no mirrors and uses no further
            // IDs.
            InsertImpl(dst, copy, idx);
            continue;
        }
        auto n = std::make_unique<Node>();
        Materialize(src, idx, *n);
        dst->entries.emplace(idx, std::move(n));
    }
    return dst;
}

int PropTree::CreateListCopy(int* outId, int sourceId, const char* name)
{
    const ChangeLock lock(*this);
    List* src = GetList(sourceId);
    if (!src || src->id == kRootId) return QXP_E_INVALID_LIST_ID;
    if (SubtreeLists(src) > m_freeIds) return QXP_E_LIST_ID_EXHAUSTED;
    // Handlers can be remapped only after the whole subtree is copied, since one may name a method
    // in a list that is copied later. If list 3 became list 9, handler 0x00030002 turns into
    // 0x00090002; a handler in a list outside the copy keeps its handle.
    std::vector<std::pair<uint16_t, uint16_t>> idMap;
    List* dst = CopyImpl(src, name ? std::string(name) : src->self.name, idMap);
    // Handlers that name methods inside the copied lists now name the copies' methods.
    auto remap = [&](std::vector<QxHandle>& handlers) {
        for (QxHandle& m : handlers) {
            const uint16_t lid = static_cast<uint16_t>(static_cast<uint32_t>(m) >> 16);
            for (const auto& [from, to] : idMap)
                if (from == lid) m = static_cast<QxHandle>((static_cast<uint32_t>(to) << 16) | (m & 0xFFFF));
        }
    };
    for (const auto& [from, to] : idMap) {
        List* l = m_lists[to].get();
        remap(l->self.handlers);
        for (auto&& [idx, n] : l->entries) remap(n->handlers);
    }
    *outId = dst->id;
    return QXP_OK;
}

// d loses its base b: it takes over what it inherited from b and is derived from b's own base from now on.
void PropTree::Flatten(List* d, List* b)
{
    CopyGroups(d->self, b->self, b->self.mask & ~d->self.mask);
    for (QxHandle m : b->self.handlers) AddUnique(d->self.handlers, m);
    for (const auto& [idx, bn] : b->entries) {
        // Sub-lists are left to DeleteImpl: d has its own mirrors, which are flattened when b's
        // sub-lists are deleted in turn.
        if (bn->kind == Kind::List) continue;
        auto it = d->entries.find(idx);
        if (it == d->entries.end()) {
            auto n = std::make_unique<Node>(*bn);
            n->handlers = bn->handlers;
            // Suspension and queued notifications concern b's node alone. Carried over, the copy
            // would hold back notifications that nobody suspended in d.
            n->suspended = false;
            n->pending.clear();
            d->entries.emplace(idx, std::move(n));
            continue;
        }
        Node& dn = *it->second;
        // This entry shadows b's and inherits nothing from it.
        if (dn.localOrigin) continue;
        CopyGroups(dn, *bn, bn->mask & ~dn.mask);
        for (QxHandle m : bn->handlers) AddUnique(dn.handlers, m);
        if (!dn.fn) { dn.fn = bn->fn; dn.inst = bn->inst; }
        dn.stamp = std::max(dn.stamp, bn->stamp);
        // If b's node was the origin, d's merged node now is. Otherwise the chain goes on to b's
        // base and must stay open.
        dn.localOrigin = bn->localOrigin;
    }
    d->self.stamp = std::max(d->self.stamp, b->self.stamp);
    d->base = b->base;
    // Keeps both directions of the link: the new base has to know d, or later insertions and
    // deletions there would miss it.
    if (List* bb = BaseOf(d)) bb->derived.push_back(d->id);
    if (!d->base) d->self.localOrigin = true;
}

// Tells whether d exists just because x does: its parent derives from x's parent, both sit at the
// same index, and d's entry was not created locally.
bool PropTree::IsMirror(const List* d, const List* x) const
{
    const List* pd = ParentOf(d);
    const List* px = ParentOf(x);
    if (!pd || !px || pd->base != px->id || (d->owner & 0xFFFF) != (x->owner & 0xFFFF)) return false;
    auto it = pd->entries.find(static_cast<uint16_t>(d->owner & 0xFFFF));
    return it != pd->entries.end() && !it->second->localOrigin;
}

// Deletes x with its subtree. A mirror of x goes with it, while a list derived from x in its own
// right lives on with the inherited parts copied in.
void PropTree::DeleteImpl(List* x)
{
    // Works on a copy because deleting a mirror removes its ID from x->derived during the loop.
    // This step comes before the children: once a derived list has left x, its sub-lists no longer
    // count as mirrors and are flattened instead of deleted.
    for (uint16_t did : std::vector<uint16_t>(x->derived)) {
        List* d = m_lists[did].get();
        if (!d) continue;
        if (IsMirror(d, x)) DeleteImpl(d);
        else Flatten(d, x);
    }
    x->derived.clear();
    // The IDs are gathered first, since deleting a child erases its entry from the table being
    // walked.
    std::vector<uint16_t> children;
    for (const auto& [idx, n] : x->entries)
        if (n->kind == Kind::List) children.push_back(n->child);
    for (uint16_t cid : children)
        if (m_lists[cid]) DeleteImpl(m_lists[cid].get());
    if (List* parent = ParentOf(x)) {
        parent->entries.erase(static_cast<uint16_t>(x->owner & 0xFFFF));
        TouchList(parent, NextStamp());
    }
    // Without this the base would keep an ID that NewList may later give to an unrelated list.
    if (List* b = BaseOf(x)) b->derived.erase(std::remove(b->derived.begin(), b->derived.end(), x->id), b->derived.end());
    m_lists[x->id].reset();
    ++m_freeIds;
}

int PropTree::DeleteList(int id)
{
    const ChangeLock lock(*this);
    List* l = GetList(id);
    if (!l) return QXP_E_INVALID_LIST_ID;
    if (l->id == kRootId) return QXP_E_UNSUPPORTED_OPERATION;
    DeleteImpl(l);
    return QXP_OK;
}

// A path that leads nowhere is not an error: the call returns QXP_OK with *out at -1. An empty
// part ends the search the same way, so "", "/a" and "a/" find nothing.
int PropTree::FindComponent(QxHandle* out, QxHandle list, const char* path)
{
    std::lock_guard<TreeMutex> lock(m_data);
    *out = -1;
    Comp c;
    if (!Find(list, c)) return QXP_E_COMPONENT_ID_INVALID;
    if (!c.list) return QXP_E_NOT_A_LIST;
    const std::string text(path);
    const List* cur = c.list;
    size_t start = 0;
    QxHandle found = -1;
    while (true) {
        const size_t slash = text.find('/', start);
        const std::string part = text.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
        if (part.empty()) return QXP_OK;
        found = FindByName(cur, part);
        if (found == -1) return QXP_OK;
        if (slash == std::string::npos) break;
        Comp next;
        // A part followed by a slash must be a list; a property or method there ends the search
        // without a result.
        if (!Find(found, next) || !next.list) return QXP_OK;
        cur = next.list;
        start = slash + 1;
    }
    *out = found;
    return QXP_OK;
}

// ---- stamps and notifications ---------------------------------------------------------------------------------

int64_t PropTree::NextStamp()
{
    const int64_t now = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    // Stamps rise strictly, even if two changes fall on the same clock reading: with a last stamp
    // of 500 and a clock at 500, the result is 501.
    m_lastStamp = std::max(m_lastStamp + 1, now);
    return m_lastStamp;
}

// Marks the list and the lists above it with one stamp, so a change deep in the tree can be seen
// at the top. Lists derived from l are not visited; StampOf looks down their chain instead.
void PropTree::TouchList(List* l, int64_t stamp)
{
    for (List* cur = l; cur && cur->id != kPseudoId; cur = ParentOf(cur)) cur->self.stamp = stamp;
}

void PropTree::Touch(const Comp& c)
{
    const int64_t stamp = NextStamp();
    // On an inherited entry this creates the override node, so the stamp stays with this list.
    Local(c).stamp = stamp;
    TouchList(c.list ? ParentOf(c.list) : c.owner, stamp);
}

// The latest stamp in the chain, so a change in a base list counts as a change of the derived
// component too. For an entry the walk ends at the node that shadows the rest.
int64_t PropTree::StampOf(const Comp& c) const
{
    int64_t s = 0;
    if (c.list) {
        for (const List* cur = c.list; cur; cur = BaseOf(cur)) s = std::max(s, cur->self.stamp);
        return s;
    }
    for (const List* cur = c.owner; cur; cur = BaseOf(cur)) {
        auto it = cur->entries.find(c.idx);
        if (it == cur->entries.end()) continue;
        s = std::max(s, it->second->stamp);
        if (it->second->localOrigin) break;
    }
    return s;
}

// The innermost suspended node: the entry itself, then its list, then the lists above. Bases are
// not asked, because suspension is not inherited.
Node* PropTree::Suspender(const Comp& c)
{
    if (!c.list) {
        auto it = c.owner->entries.find(c.idx);
        if (it != c.owner->entries.end() && it->second->suspended) return it->second.get();
    }
    for (List* cur = c.list ? c.list : c.owner; cur && cur->id != kPseudoId; cur = ParentOf(cur))
        if (cur->self.suspended) return &cur->self;
    return nullptr;
}

// Handlers come in this order: the component's own, then those of its list, then those of the
// lists further up, each with its bases. A method attached at several levels is collected once, at
// its first place.
void PropTree::CollectHandlers(const Comp& c, std::vector<QxHandle>& out) const
{
    if (!c.list) {
        for (const List* cur = c.owner; cur; cur = BaseOf(cur)) {
            auto it = cur->entries.find(c.idx);
            if (it == cur->entries.end()) continue;
            for (QxHandle m : it->second->handlers) AddUnique(out, m);
            if (it->second->localOrigin) break;
        }
    }
    for (const List* l = c.list ? c.list : c.owner; l && l->id != kPseudoId; l = ParentOf(l))
        for (const List* cur = l; cur; cur = BaseOf(cur))
            for (QxHandle m : cur->self.handlers) AddUnique(out, m);
}

void PropTree::Notify(QxHandle h, NotifyBatch& batch)
{
    Comp c;
    if (Find(h, c)) Notify(c, batch);
}

void PropTree::Notify(const Comp& c, NotifyBatch& batch)
{
    const QxHandle h = c.h;
    // While suspended, the handle is queued once however often it changes, so Release later
    // reports one change instead of many.
    if (Node* s = Suspender(c)) {
        AddUnique(s->pending, h);
        return;
    }
    std::vector<QxHandle> methods;
    CollectHandlers(c, methods);
    for (QxHandle m : methods) {
        Comp mc;
        // A handler may outlive its method's list. A handle that no longer leads to a method is
        // passed over in silence.
        if (!Find(m, mc) || mc.entry->kind != Kind::Method) continue;
        PendingCall call;
        for (const List* cur = mc.owner; cur && !call.fn; cur = BaseOf(cur)) {
            auto it = cur->entries.find(mc.idx);
            if (it != cur->entries.end() && it->second->fn) {
                call.fn = it->second->fn;
                // The records are copied since the call runs after the lock is released, when the
                // method may have been changed or deleted.
                call.inst = it->second->inst;
            }
        }
        if (!call.fn) continue;
        call.method = m;
        call.changed = h;
        batch.calls.push_back(std::move(call));
    }
}

void PropTree::Changed(const Comp& c, NotifyBatch& batch)
{
    Touch(c);
    Notify(c, batch);
}

void PropTree::Release(Node& n, NotifyBatch& batch)
{
    // Must come before the loop, or Notify would find this node suspended and queue the handles on
    // it again.
    n.suspended = false;
    std::vector<QxHandle> pending;
    // The queue is emptied first, so it isn't walked while Notify runs. If a list further up is
    // still suspended, the handles move to its queue and wait there.
    pending.swap(n.pending);
    for (QxHandle h : pending) Notify(h, batch);
}

int PropTree::AttachHandler(QxHandle h, QxHandle method)
{
    const ChangeLock lock(*this);
    Comp c, m;
    if (!Find(h, c)) return QXP_E_COMPONENT_ID_INVALID;
    if (!Find(method, m)) return QXP_E_COMPONENT_ID_INVALID;
    if (m.entry->kind != Kind::Method) return QXP_E_NOT_A_METHOD;
    if (c.entry->kind == Kind::Method) return QXP_E_UNSUPPORTED_OPERATION;
    // Attaching to an inherited entry puts the handler on an override in this list, so the base
    // list doesn't call it. Attaching the same method twice has no further effect.
    AddUnique(Local(c).handlers, method);
    return QXP_OK;
}

}  // namespace qxprop
