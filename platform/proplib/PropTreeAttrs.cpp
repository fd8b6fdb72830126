// PropTreeAttrs.cpp: reading and writing component attributes by selector, creating properties and methods.
#include "platform/proplib/PropTree.h"

#include <algorithm>
#include <cstring>

namespace qxprop {

namespace {

QxValRecord IntRecord(int64_t v)
{
    QxValRecord r{};
    r.type = QXP_TYPE_INT;
    r.v.i = static_cast<int32_t>(v);
    return r;
}

QxValRecord Int64Record(int64_t v)
{
    QxValRecord r{};
    r.type = QXP_TYPE_INT64;
    r.v.l = v;
    return r;
}

QxValRecord TextRecord(const std::string& s)
{
    QxValRecord r{};
    r.type = QXP_TYPE_STRING;
    r.v.s = s.c_str();
    return r;
}

// The integer a record carries, whatever integer type it is given as.
int64_t RecordInt(const QxValRecord& r)
{
    if (r.type == QXP_TYPE_INT64 || r.type == QXP_TYPE_PTR) return r.v.l;
    if (r.type == QXP_TYPE_DOUBLE) return static_cast<int64_t>(r.v.d);
    return r.v.i;
}

bool ValidSignature(const char* name)
{
    const char* at = std::strchr(name, '@');
    if (!at) return true;
    if (at == name || !at[1]) return false;
    for (const char* p = at + 1; *p; ++p)
        if (!std::strchr("isvpdl", *p)) return false;
    return true;
}

}  // namespace

int PropTree::GetParam(QxHandle h, int selector, const QxValRecord* in, int inCount, QxValRecord* out)
{
    std::lock_guard<TreeMutex> lock(m_data);
    Comp c;
    if (selector == QXP_SEL_EXISTS) {
        *out = IntRecord(Find(h, c) ? 1 : 0);
        return QXP_OK;
    }
    if (!Find(h, c)) return QXP_E_COMPONENT_ID_INVALID;
    const auto handleOf = [](const List* l, uint16_t idx) {
        return static_cast<QxHandle>((static_cast<uint32_t>(l->id) << 16) | idx);
    };
    const auto nameInput = [&](std::string& name) {
        if (inCount < 1 || !in || in[0].type != QXP_TYPE_STRING || !in[0].v.s) return false;
        name = in[0].v.s;
        return true;
    };
    switch (selector) {
    case QXP_SEL_LIST_ID:
        if (!c.list) return QXP_E_NOT_A_LIST;
        *out = IntRecord(c.list->id);
        return QXP_OK;
    case QXP_SEL_PARENT:
        *out = IntRecord(c.owner->id == kPseudoId ? -1 : c.owner->owner);
        return QXP_OK;
    case QXP_SEL_BASE: {
        QxHandle base = -1;
        if (c.list && c.list->base) base = m_lists[c.list->base]->owner;
        *out = IntRecord(base);
        return QXP_OK;
    }
    case QXP_SEL_VALUE_COUNT:
        if (c.entry->kind != Kind::Property) return QXP_E_NOT_A_PROPERTY;
        *out = IntRecord(static_cast<int64_t>(Resolve(c, kFValues)->values.size()));
        return QXP_OK;
    case QXP_SEL_DICT_COUNT:
        if (c.entry->kind != Kind::Property) return QXP_E_NOT_A_PROPERTY;
        *out = IntRecord(static_cast<int64_t>(Resolve(c, kFDict)->dict.size()));
        return QXP_OK;
    case QXP_SEL_FIND_SIBLING: {
        std::string name;
        if (!nameInput(name)) return QXP_E_INVALID_INPUT_PARAMETER;
        const QxHandle found = FindByName(c.owner, name);
        if (found == -1) return QXP_E_COMPONENT_NOT_FOUND;
        *out = IntRecord(found);
        return QXP_OK;
    }
    case QXP_SEL_HAS_SIBLING: {
        std::string name;
        if (!nameInput(name)) return QXP_E_INVALID_INPUT_PARAMETER;
        *out = IntRecord(HasName(c.owner, name) ? 1 : 0);
        return QXP_OK;
    }
    case QXP_SEL_FLAGS_GET:
        *out = IntRecord(Flags(c));
        return QXP_OK;
    case QXP_SEL_NAME:
        *out = TextRecord(c.list ? c.list->self.name : c.entry->name);
        return QXP_OK;
    case QXP_SEL_CHILD_COUNT:
        if (!c.list) return QXP_E_NOT_A_LIST;
        *out = IntRecord(EntryCount(c.list));
        return QXP_OK;
    case QXP_SEL_ENTRY_COUNT:
        *out = IntRecord(EntryCount(c.list ? c.list : c.owner));
        return QXP_OK;
    case QXP_SEL_NEXT:
    case QXP_SEL_FIRST_SIBLING: {
        const int idx = NextIndex(c.owner, selector == QXP_SEL_NEXT ? c.idx : -1);
        *out = IntRecord(idx < 0 ? -1 : handleOf(c.owner, static_cast<uint16_t>(idx)));
        return QXP_OK;
    }
    case QXP_SEL_FIRST_CHILD:
    case QXP_SEL_LAST_CHILD: {
        if (!c.list) return QXP_E_NOT_A_LIST;
        int idx = -1;
        if (selector == QXP_SEL_FIRST_CHILD) idx = NextIndex(c.list, -1);
        else
            for (const List* cur = c.list; cur; cur = BaseOf(cur)) idx = std::max(idx, cur->entries.Last());
        *out = IntRecord(idx < 0 ? -1 : handleOf(c.list, static_cast<uint16_t>(idx)));
        return QXP_OK;
    }
    case QXP_SEL_STAMP:
        *out = Int64Record(StampOf(c));
        return QXP_OK;
    case QXP_SEL_TYPE:
        if (c.list) *out = IntRecord(QXP_CT_LIST);
        else if (c.entry->kind == Kind::Method) *out = IntRecord(QXP_CT_METHOD);
        else *out = IntRecord(QXP_CT_PROPERTY | c.entry->type);
        return QXP_OK;
    case QXP_SEL_ORIGIN: {
        QxHandle origin = h;
        if (c.list) {
            if (c.list->base && m_lists[c.list->base]->owner != -1) origin = m_lists[c.list->base]->owner;
        } else {
            for (const List* cur = c.owner; cur; cur = BaseOf(cur)) {
                auto it = cur->entries.find(c.idx);
                if (it == cur->entries.end()) continue;
                if ((it->second->mask & kFValues) || it->second->localOrigin) {
                    origin = handleOf(cur, c.idx);
                    break;
                }
            }
        }
        *out = IntRecord(origin);
        return QXP_OK;
    }
    case QXP_SEL_DOC: *out = TextRecord(Resolve(c, kFDoc)->doc); return QXP_OK;
    case QXP_SEL_TEXT25: *out = TextRecord(Resolve(c, kFText25)->text25); return QXP_OK;
    case QXP_SEL_TEXT31: *out = TextRecord(Resolve(c, kFText31)->text31); return QXP_OK;
    case QXP_SEL_TEXT48: *out = TextRecord(Resolve(c, kFText48)->text48); return QXP_OK;
    case QXP_SEL_SUSPEND: *out = IntRecord(Local(c).suspended ? 1 : 0); return QXP_OK;
    case QXP_SEL_BINARY_SIZE: {
        if (c.entry->kind != Kind::Property) return QXP_E_NOT_A_PROPERTY;
        if (c.entry->type != QXP_TYPE_STRING) return QXP_E_INVALID_VALUE_TYPE;
        int64_t index = 0;
        if (inCount >= 1 && in) index = RecordInt(in[0]);
        const auto& values = Resolve(c, kFValues)->values;
        if (index < 0 || index >= static_cast<int64_t>(values.size())) return QXP_E_VAL_ID_OUT_OF_BOUNDS;
        *out = IntRecord(static_cast<int64_t>(values[static_cast<size_t>(index)].s.size()));
        return QXP_OK;
    }
    case QXP_SEL_COUNT40: *out = Int64Record(Resolve(c, kFCount40)->count40); return QXP_OK;
    case QXP_SEL_ATTR64: *out = Int64Record(Resolve(c, kFAttr64)->attr64); return QXP_OK;
    case QXP_SEL_POINTER: {
        QxValRecord r{};
        r.type = QXP_TYPE_PTR;
        r.v.p = Resolve(c, kFPointer)->pointer;
        *out = r;
        return QXP_OK;
    }
    case QXP_SEL_REPRESENTATION: *out = IntRecord(Resolve(c, kFRepr)->repr); return QXP_OK;
    default:
        return QXP_E_UNSUPPORTED_PARAMETER;
    }
}

int PropTree::SetParam(QxHandle h, int selector, const QxValRecord* recs, int count)
{
    NotifyBatch batch;
    int result = QXP_OK;
    {
        const ChangeLock lock(*this);
        Comp c;
        if (!Find(h, c)) return QXP_E_COMPONENT_ID_INVALID;
        if (count < 1 || !recs) return QXP_E_INVALID_INPUT_PARAMETER;
        const auto setText = [&](uint32_t field, std::string Node::*member) {
            if (recs[0].type != QXP_TYPE_STRING) return QXP_E_INVALID_VALUE_TYPE;
            Node& n = Local(c);
            n.*member = recs[0].v.s ? recs[0].v.s : "";
            n.mask |= field;
            return QXP_OK;
        };
        const auto setInt = [&](uint32_t field, int64_t Node::*member) {
            if (recs[0].type == QXP_TYPE_STRING) return QXP_E_INVALID_VALUE_TYPE;
            Node& n = Local(c);
            n.*member = RecordInt(recs[0]);
            n.mask |= field;
            return QXP_OK;
        };
        switch (selector) {
        case QXP_SEL_VALUE_COUNT:
            if (c.entry->kind != Kind::Property) return QXP_E_NOT_A_PROPERTY;
            if (recs[0].type == QXP_TYPE_STRING || recs[0].type == QXP_TYPE_DOUBLE) return QXP_E_INVALID_VALUE_TYPE;
            result = SetValueCount(c, RecordInt(recs[0]), batch);
            break;
        case QXP_SEL_FLAGS: {
            if (count < 2) return QXP_E_WRONG_PARAM_COUNT;
            const bool on = RecordInt(recs[0]) != 0;
            const int mask = static_cast<int>(RecordInt(recs[1]));
            const int old = Flags(c);
            const int flags = on ? (old | mask) : (old & ~mask);
            Node& n = Local(c);
            n.flags = flags;
            n.mask |= kFFlags;
            break;
        }
        case QXP_SEL_DOC: result = setText(kFDoc, &Node::doc); break;
        case QXP_SEL_TEXT25: result = setText(kFText25, &Node::text25); break;
        case QXP_SEL_TEXT31: result = setText(kFText31, &Node::text31); break;
        case QXP_SEL_TEXT48: result = setText(kFText48, &Node::text48); break;
        case QXP_SEL_SUSPEND: {
            if (recs[0].type == QXP_TYPE_STRING) return QXP_E_INVALID_VALUE_TYPE;
            Node& n = Local(c);
            if (RecordInt(recs[0]) != 0) n.suspended = true;
            else if (n.suspended) Release(n, batch);
            break;
        }
        case QXP_SEL_COUNT40: result = setInt(kFCount40, &Node::count40); break;
        case QXP_SEL_ATTR64: result = setInt(kFAttr64, &Node::attr64); break;
        case QXP_SEL_POINTER: {
            if (recs[0].type != QXP_TYPE_PTR && recs[0].type != QXP_TYPE_INT64) return QXP_E_INVALID_VALUE_TYPE;
            Node& n = Local(c);
            n.pointer = recs[0].v.p;
            n.mask |= kFPointer;
            break;
        }
        case QXP_SEL_REPRESENTATION: {
            if (recs[0].type == QXP_TYPE_STRING) return QXP_E_INVALID_VALUE_TYPE;
            Node& n = Local(c);
            n.repr = static_cast<int>(RecordInt(recs[0]));
            n.mask |= kFRepr;
            break;
        }
        default:
            return QXP_E_UNSUPPORTED_PARAMETER;
        }
        if (result == QXP_OK && selector != QXP_SEL_SUSPEND && selector != QXP_SEL_VALUE_COUNT) Touch(c);
    }
    batch.Deliver();
    return result;
}

int PropTree::CreateProperty(int listId, const char* name, int type, int count, int flags, const char* doc,
                             int* position)
{
    const ChangeLock lock(*this);
    List* l = GetList(listId);
    if (!l) return QXP_E_INVALID_LIST_ID;
    if (!*name) return QXP_E_INVALID_INPUT_PARAMETER;
    if (!IsValidPropertyType(type)) return QXP_E_INVALID_VALUE_TYPE;
    if (count < 0 || static_cast<size_t>(count) > kMaxValues) return QXP_E_SIZE_MISMATCH;
    if (HasName(l, name)) return QXP_E_COMPONENT_ALREADY_REGISTERED;
    uint16_t idx = 0;
    if (int r = PlaceIndex(l, position, idx); r != QXP_OK) return r;
    auto n = std::make_unique<Node>();
    n->kind = Kind::Property;
    n->name = name;
    n->type = type;
    n->mask = kFAll;
    n->localOrigin = true;
    n->flags = flags;
    n->values.resize(static_cast<size_t>(count));
    // The creation text is the display format when it is one, else the documentation.
    if (IsDisplayFormat(type, doc)) n->format = doc;
    else if (doc) n->doc = doc;
    l->entries.emplace(idx, std::move(n));
    const QxHandle h = static_cast<QxHandle>((static_cast<uint32_t>(l->id) << 16) | idx);
    Comp c;
    Find(h, c);
    Touch(c);
    *position = h;
    return QXP_OK;
}

int PropTree::CreateMethod(int listId, const char* name, QxMethodFn fn, const QxValRecord* inst, int instCount,
                           int flags, int* position)
{
    const ChangeLock lock(*this);
    List* l = GetList(listId);
    if (!l) return QXP_E_INVALID_LIST_ID;
    if (!fn) return QXP_E_METHOD_PTR_INVALID;
    if (!*name || !ValidSignature(name)) return QXP_E_INVALID_PARAMETER_LIST;
    if (instCount < 0 || instCount > 64 || (instCount > 0 && !inst)) return QXP_E_INVALID_INPUT_PARAMETER;
    if (HasName(l, name)) return QXP_E_COMPONENT_ALREADY_REGISTERED;
    uint16_t idx = 0;
    if (int r = PlaceIndex(l, position, idx); r != QXP_OK) return r;
    auto n = std::make_unique<Node>();
    n->kind = Kind::Method;
    n->name = name;
    n->mask = kFAll;
    n->localOrigin = true;
    n->flags = flags;
    n->fn = fn;
    n->inst.assign(inst, inst + instCount);
    l->entries.emplace(idx, std::move(n));
    *position = static_cast<QxHandle>((static_cast<uint32_t>(l->id) << 16) | idx);
    TouchList(l, NextStamp());
    return QXP_OK;
}

}  // namespace qxprop
