// PropTreeStore.cpp: storing lists, loading stored values into lists and importing stored lists as new lists.
#include "platform/proplib/PropTree.h"

#include "platform/proplib/ListFile.h"
#include "platform/proplib/SettingStore.h"

#include <cmath>
#include <cinttypes>
#include <cstdio>

namespace qxprop {

namespace {

std::string NumberText(int type, const Val& v)
{
    std::string text;
    FormatVal(type, v, nullptr, false, {}, text);
    return text;
}

bool TextToVal(int type, const std::string& text, Val& out)
{
    out = Val{};
    if (type == QXP_TYPE_STRING) {
        out.s = text;
        return true;
    }
    if (type == QXP_TYPE_DOUBLE) return ParseDouble(text, out.d) && !std::isnan(out.d);
    if (type == QXP_TYPE_INT || type == QXP_TYPE_HANDLE) {
        if (!ParseInt64(text, out.i)) return false;
        return out.i >= INT32_MIN && out.i <= INT32_MAX;
    }
    if (type == QXP_TYPE_INT64) return ParseInt64(text, out.i);
    return false;  // pointers are never taken from a file
}

// The attributes a stored list or property carries, copied between a node and its stored form.
template <typename Stored>
void StoreAttributes(const Node& n, Stored& s)
{
    s.name = n.name;
    s.type = n.type;
    s.flags = n.flags;
    s.repr = n.repr;
    s.doc = n.doc;
    s.text25 = n.text25;
    s.text31 = n.text31;
    s.text48 = n.text48;
}

template <typename Stored>
void LoadAttributes(const Stored& s, Node& n)
{
    n.name = s.name;
    n.type = s.type;
    n.flags = s.flags;
    n.repr = s.repr;
    n.doc = s.doc;
    n.text25 = s.text25;
    n.text31 = s.text31;
    n.text48 = s.text48;
    n.mask = kFAll;
    n.localOrigin = true;
}

}  // namespace

// Takes the resolved state of a list. Sub-lists with flag 0x80 are left out unless they are the list stored;
// methods and pointer properties are never stored. Answers false for a list that nests deeper than a file may.
bool PropTree::Snapshot(const List* l, StoredList& out, size_t depth) const
{
    if (depth > kMaxStoredDepth) return false;
    Node self;
    MaterializeSelf(l, self);
    StoreAttributes(self, out);
    out.pos = l->owner >= 0 ? static_cast<uint32_t>(l->owner & 0xFFFF) : 0;
    for (const auto& [idx, first] : Entries(l)) {
        Comp c;
        if (!Find(static_cast<QxHandle>((static_cast<uint32_t>(l->id) << 16) | idx), c)) continue;
        if (c.list) {
            if (Flags(c) & QXP_FLAG_NOSTORE_LIST) continue;
            out.lists.emplace_back();
            if (!Snapshot(c.list, out.lists.back(), depth + 1)) return false;
            continue;
        }
        if (c.entry->kind != Kind::Property || c.entry->type == QXP_TYPE_PTR) continue;
        Node n;
        Materialize(l, idx, n);
        StoredProperty p;
        StoreAttributes(n, p);
        p.pos = idx;
        p.format = n.format;
        p.count = static_cast<uint32_t>(n.values.size());
        p.values.reserve(n.values.size());
        for (size_t k = 0; k < n.values.size(); ++k) {
            const Val& v = n.values[k];
            StoredValue sv;
            sv.index = static_cast<uint32_t>(k);
            sv.text = NumberText(n.type, v);
            const int t = n.type == QXP_TYPE_STRING ? -1 : FindDictValue(n.type, n.dict, v);
            if (t >= 0) sv.translation = n.dict[static_cast<size_t>(t)].text;
            p.values.push_back(std::move(sv));
        }
        for (int k = 0; k < 4; ++k) {
            p.limitSet[k] = n.limitSet[k] || (k == 3 && n.defaultTaken);
            if (p.limitSet[k]) p.limits[k] = NumberText(n.type, n.limits[k]);
        }
        for (const DictEntry& e : n.dict) p.dict.emplace_back(e.text, NumberText(n.type, e.value));
        out.props.push_back(std::move(p));
    }
    return true;
}

// Writes the stored values into the entries of the same name and path; a list that does not exist is skipped,
// and so is a property whose stored values its target refuses. Values the file does not hold take the target's
// default.
void PropTree::ApplyStored(List* l, const StoredList& s, NotifyBatch& batch)
{
    for (const StoredProperty& p : s.props) {
        const QxHandle h = FindByName(l, p.name);
        Comp c;
        if (h == -1 || !Find(h, c) || c.list || c.entry->kind != Kind::Property) continue;
        const int type = c.entry->type;
        if (type == QXP_TYPE_PTR) continue;
        const auto& dict = Resolve(c, kFDict)->dict;
        std::vector<Val> values(p.count, DefaultOf(c));
        bool ok = true;
        for (const StoredValue& v : p.values) {
            const int t = v.translation.empty() ? -1 : FindDictText(dict, v.translation.c_str());
            if (t >= 0) values[v.index] = dict[static_cast<size_t>(t)].value;
            else if (!TextToVal(type, v.text, values[v.index])) ok = false;
            if (!ok) break;
        }
        if (!ok || CheckValues(c, values) != QXP_OK) continue;
        SetValues(c, std::move(values), batch);
    }
    for (const StoredList& sub : s.lists) {
        const QxHandle h = FindByName(l, sub.name);
        Comp c;
        if (h == -1 || !Find(h, c) || !c.list) continue;
        ApplyStored(c.list, sub, batch);
    }
}

int PropTree::BuildFromStored(const StoredList& s, List*& out)
{
    int error = QXP_OK;
    List* l = NewList(error);
    if (!l) return error;
    LoadAttributes(s, l->self);
    for (const StoredProperty& p : s.props) {
        if (!IsValidPropertyType(p.type) || p.type == QXP_TYPE_PTR) continue;
        const uint16_t idx = static_cast<uint16_t>(p.pos);
        if (l->entries.count(idx) || FindByName(l, p.name) != -1) continue;
        auto n = std::make_unique<Node>();
        n->kind = Kind::Property;
        LoadAttributes(p, *n);
        if (IsDisplayFormat(p.type, p.format.c_str())) n->format = p.format;
        for (const auto& [text, value] : p.dict) {
            DictEntry e;
            e.text = text;
            if (TextToVal(p.type, value, e.value)) n->dict.push_back(std::move(e));
        }
        for (int k = 0; k < 4; ++k)
            if (p.limitSet[k] && TextToVal(p.type, p.limits[k], n->limits[k])) {
                n->limitSet[k] = true;
                if (k == 3) n->defaultTaken = true;
            }
        n->values.assign(p.count, n->limits[LimitSlot(QXP_IDX_DEFAULT)]);
        for (const StoredValue& v : p.values) TextToVal(p.type, v.text, n->values[v.index]);
        l->entries.emplace(idx, std::move(n));
    }
    for (const StoredList& sub : s.lists) {
        const uint16_t idx = static_cast<uint16_t>(sub.pos);
        if (l->entries.count(idx) || FindByName(l, sub.name) != -1) continue;
        List* child = nullptr;
        if (BuildFromStored(sub, child) != QXP_OK) return QXP_E_LIST_ID_EXHAUSTED;
        InsertImpl(l, child, idx);
    }
    out = l;
    return QXP_OK;
}

int PropTree::SaveList(int listId, const char* path, int flags, int scope)
{
    StoredList stored;
    {
        std::lock_guard<TreeMutex> lock(m_data);
        List* l = GetList(listId);
        if (!l) return QXP_E_INVALID_LIST_ID;
        if (!Snapshot(l, stored, 1)) return QXP_E_CANT_SERIALIZE_DATA;
    }
    return SettingStore::Write(path, flags, scope, ListFile::Write(stored));
}

int PropTree::LoadList(int listId, const char* path, int flags, int scope)
{
    {
        std::lock_guard<TreeMutex> lock(m_data);
        if (!GetList(listId)) return QXP_E_INVALID_LIST_ID;
    }
    std::string text;
    if (int r = SettingStore::Read(path, flags, scope, text); r != QXP_OK) return r;
    StoredList stored;
    if (!ListFile::Read(text, stored)) return QXP_E_INVALID_FILE_CONTENT;
    NotifyBatch batch;
    {
        const ChangeLock lock(*this);
        List* l = GetList(listId);
        if (!l) return QXP_E_INVALID_LIST_ID;
        ApplyStored(l, stored, batch);
    }
    batch.Deliver();
    return QXP_OK;
}

int PropTree::ImportList(int parentId, int* position, const char* path, int flags, int mode)
{
    (void)mode;
    {
        std::lock_guard<TreeMutex> lock(m_data);
        if (!GetList(parentId)) return QXP_E_INVALID_LIST_ID;
    }
    std::string text;
    if (int r = SettingStore::Read(path, flags, 0, text); r != QXP_OK) return r;
    StoredList stored;
    if (!ListFile::Read(text, stored)) return QXP_E_INVALID_FILE_CONTENT;
    const ChangeLock lock(*this);
    List* parent = GetList(parentId);
    if (!parent) return QXP_E_INVALID_LIST_ID;
    if (HasName(parent, stored.name)) return QXP_E_COMPONENT_ALREADY_REGISTERED;
    uint16_t idx = 0;
    if (int r = PlaceIndex(parent, position, idx); r != QXP_OK) return r;
    const std::vector<const List*> views = ViewsOf(parent);
    if (NestsTooDeep(views, static_cast<int>(stored.Height()))) return QXP_E_UNSUPPORTED_OPERATION;
    if (static_cast<int>(stored.ListCount() * views.size()) > m_freeIds) return QXP_E_LIST_ID_EXHAUSTED;
    List* l = nullptr;
    if (int r = BuildFromStored(stored, l); r != QXP_OK) return r;
    InsertImpl(parent, l, idx);
    *position = l->owner;
    return QXP_OK;
}

int PropTree::CheckStored(const char* name, int flags, int scope)
{
    std::string text;
    if (int r = SettingStore::Read(name, flags, scope, text); r != QXP_OK) return r;
    StoredList stored;
    return ListFile::Read(text, stored) ? QXP_OK : QXP_E_INVALID_FILE_CONTENT;
}

int PropTree::DeleteStored(const char* name, int flags, int scope)
{
    return SettingStore::Remove(name, flags, scope);
}

}  // namespace qxprop
