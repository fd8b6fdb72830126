// PropTreeValues.cpp: values, limits, translation tables, restore-default, callbacks and method calls.
#include "platform/proplib/PropTree.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <span>

namespace qxprop {

namespace {

// Callback objects running on this thread: a read inside a callback does not call it again.
thread_local std::vector<std::pair<CallbackObj*, QxHandle>> tRunningCallbacks;

// Instance records a method call copies onto the stack (more are copied to the heap).
constexpr size_t kFewRecords = 4;

// A method this thread has looked up: its handle, function, instance records and the argument letters of its
// signature, valid while the tree's structure count is `structure` (0: empty). Methods with more records or a
// longer signature are looked up on every call.
struct KnownMethod {
    uint64_t structure = 0;
    QxHandle h = -1;
    QxMethodFn fn = nullptr;
    size_t instCount = 0;
    std::array<QxValRecord, kFewRecords> inst{};
    std::array<char, 16> params{};
};
thread_local std::array<KnownMethod, 8> tKnownMethods;

// True when each argument has the type its letter of `params` names (the letters after the signature's
// result letter; an argument past them, or a letter the table does not name, takes any type).
bool ArgumentsFit(const char* params, const QxValRecord* args, int argCount)
{
    for (int k = 0; k < argCount && params[k]; ++k) {
        const int t = args[k].type;
        const char want = params[k];
        const bool ok = want == 's'   ? t == QXP_TYPE_STRING
                        : want == 'i' ? (t == QXP_TYPE_INT || t == QXP_TYPE_INT64 || t == QXP_TYPE_HANDLE)
                        : want == 'p' ? (t == QXP_TYPE_PTR || t == QXP_TYPE_INT64)
                        : want == 'd' ? t == QXP_TYPE_DOUBLE
                                      : true;
        if (!ok) return false;
    }
    return true;
}

bool SameValues(int type, const std::vector<Val>& a, const std::vector<Val>& b)
{
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (!SameValue(type, a[k], b[k])) return false;
    return true;
}

bool IsNumeric(int type)
{
    return type != QXP_TYPE_STRING;
}

// True when `count` values from `first` lie inside `size` values; checked in 64 bits, so no sum can wrap.
bool RangeInside(uint64_t first, uint64_t count, uint64_t size)
{
    return first <= size && count <= size - first;
}

}  // namespace

Val PropTree::LimitOf(const Comp& c, int index) const
{
    const int slot = LimitSlot(index);
    const Node* n = Resolve(c, LimitField(index));
    if (n->limitSet[slot] || !IsNumeric(c.entry->type)) return n->limits[slot];
    if (index == QXP_IDX_MAX) return TypeMaximum(c.entry->type);
    if (index == QXP_IDX_MIN) return TypeMinimum(c.entry->type);
    return n->limits[slot];
}

Val PropTree::DefaultOf(const Comp& c) const
{
    return Resolve(c, kFDefault)->limits[LimitSlot(QXP_IDX_DEFAULT)];
}

int PropTree::CheckValues(const Comp& c, std::span<const Val> vals) const
{
    const int type = c.entry->type;
    if ((Flags(c) & QXP_FLAG_DICT_ONLY) && IsNumeric(type)) {
        const auto& dict = Resolve(c, kFDict)->dict;
        if (dict.empty()) return QXP_E_TRANSLATION_TABLE_NOT_DEFINED;
        for (const Val& v : vals)
            if (FindDictValue(type, dict, v) < 0) return QXP_E_INVALID_VALUE;
    }
    if (IsNumeric(type) && type != QXP_TYPE_PTR) {
        const Node* mx = Resolve(c, kFMax);
        const Node* mn = Resolve(c, kFMin);
        const int smax = LimitSlot(QXP_IDX_MAX), smin = LimitSlot(QXP_IDX_MIN);
        for (const Val& v : vals) {
            if (mx->limitSet[smax] && CompareNumeric(type, v, mx->limits[smax]) > 0) return QXP_E_VAL_TOO_LARGE;
            if (mn->limitSet[smin] && CompareNumeric(type, v, mn->limits[smin]) < 0) return QXP_E_VAL_TOO_SMALL;
        }
    }
    return QXP_OK;
}

int PropTree::ClampToLimit(const Comp& c, int index, const Val& limit, std::vector<Val>& values) const
{
    const int type = c.entry->type;
    const bool isMax = index == QXP_IDX_MAX;
    const auto outside = [&](const Val& v) {
        const int cmp = CompareNumeric(type, v, limit);
        return isMax ? cmp > 0 : cmp < 0;
    };
    const auto& dict = Resolve(c, kFDict)->dict;
    const bool restricted = (Flags(c) & QXP_FLAG_DICT_ONLY) && !dict.empty();
    // A restricted value that the limit moves off its table takes the first entry inside both limits.
    const Val* inside = nullptr;
    if (restricted) {
        const Node* other = Resolve(c, LimitField(isMax ? QXP_IDX_MIN : QXP_IDX_MAX));
        const int otherSlot = LimitSlot(isMax ? QXP_IDX_MIN : QXP_IDX_MAX);
        for (const DictEntry& e : dict) {
            if (outside(e.value)) continue;
            if (other->limitSet[otherSlot]) {
                const int cmp = CompareNumeric(type, e.value, other->limits[otherSlot]);
                if (isMax ? cmp < 0 : cmp > 0) continue;
            }
            inside = &e.value;
            break;
        }
        if (!inside) return QXP_E_INVALID_VALUE;
    }
    for (Val& v : values) {
        if (!outside(v)) continue;
        v = limit;
        if (restricted && FindDictValue(type, dict, v) < 0) v = *inside;
    }
    return QXP_OK;
}

void PropTree::SetValues(const Comp& c, std::vector<Val> values, NotifyBatch& batch)
{
    const Node* cur = Resolve(c, kFValues);
    if (SameValues(c.entry->type, cur->values, values)) return;
    Node& n = Local(c);
    n.values = std::move(values);
    n.mask |= kFValues;
    Changed(c, batch);
}

int PropTree::SetValueCount(const Comp& c, int64_t count, NotifyBatch& batch)
{
    if (count < 0 || static_cast<uint64_t>(count) > kMaxValues) return QXP_E_SIZE_MISMATCH;
    std::vector<Val> values = Resolve(c, kFValues)->values;
    if (values.size() == static_cast<size_t>(count)) return QXP_OK;
    values.resize(static_cast<size_t>(count), DefaultOf(c));
    Node& n = Local(c);
    n.values = std::move(values);
    n.mask |= kFValues;
    Touch(c);
    (void)batch;
    return QXP_OK;
}

int PropTree::WriteImpl(const Comp& c, const QxValBlock* blk, int index, int mode, const QxValRecord* extra,
                        int extraCount, bool testOnly, NotifyBatch& batch)
{
    if (c.entry->kind != Kind::Property) return QXP_E_NOT_A_PROPERTY;
    const int type = c.entry->type;
    // The values to write: one (the usual write) in `single`, more in `several`, so a write of one value
    // allocates nothing while it holds the lock.
    Val single;
    std::vector<Val> several;
    std::span<Val> vals;
    if (mode == QXP_WRITE_BINARY) {
        if (type != QXP_TYPE_STRING) return QXP_E_INVALID_VALUE_TYPE;
        if (extraCount < 1 || !extra || blk->count < 1 || !blk->values) return QXP_E_INVALID_INPUT_PARAMETER;
        const int64_t length = extra[0].type == QXP_TYPE_INT ? extra[0].v.i : extra[0].v.l;
        if (length < 0 || static_cast<uint64_t>(length) > (1u << 30)) return QXP_E_SIZE_MISMATCH;
        const char* bytes = static_cast<const char*>(blk->values[0].p);
        if (length > 0 && !bytes) return QXP_E_INVALID_INPUT_PARAMETER;
        if (length > 0) single.s.assign(bytes, static_cast<size_t>(length));
        vals = std::span<Val>(&single, 1);
    } else if (mode == QXP_WRITE_VALUES || mode == 0) {
        if (blk->count == 0) return QXP_OK;
        if (blk->count > kMaxValues) return QXP_E_SIZE_MISMATCH;
        if (!blk->values) return QXP_E_INVALID_INPUT_PARAMETER;
        const auto& dict = Resolve(c, kFDict)->dict;
        const char* format = Resolve(c, kFFormat)->format.c_str();
        if (blk->count == 1) {
            vals = std::span<Val>(&single, 1);
        } else {
            several.resize(static_cast<size_t>(blk->count));
            vals = several;
        }
        const bool bitmask = (Flags(c) & QXP_FLAG_BITMASK) && IsIntegerType(type) && blk->type == QXP_TYPE_STRING;
        for (size_t k = 0; k < vals.size(); ++k) {
            int r = SlotToVal(type, blk->type, blk->values[k], dict, vals[k], format);
            if (r == QXP_E_INVALID_VALUE && bitmask && ParseBitNames(dict, blk->values[k].s, vals[k].i)) r = QXP_OK;
            if (r != QXP_OK) return r;
        }
    } else {
        return QXP_E_UNSUPPORTED_PARAMETER;
    }

    if (index < 0) {
        if (index < QXP_IDX_DEFAULT) return QXP_E_VAL_ID_OUT_OF_BOUNDS;
        if (index != QXP_IDX_DEFAULT && (!IsNumeric(type) || type == QXP_TYPE_PTR)) return QXP_E_INVALID_VALUE_TYPE;
        const bool isLimit = index == QXP_IDX_MAX || index == QXP_IDX_MIN;
        std::vector<Val> values;
        if (isLimit) {
            values = Resolve(c, kFValues)->values;
            if (int r = ClampToLimit(c, index, vals[0], values); r != QXP_OK) return r;
        }
        if (testOnly) return QXP_OK;
        const int slot = LimitSlot(index);
        const Node* prev = Resolve(c, LimitField(index));
        const bool same = prev->limitSet[slot] && SameValue(type, prev->limits[slot], vals[0]);
        Node& n = Local(c);
        n.limits[slot] = vals[0];
        n.limitSet[slot] = true;
        if (index == QXP_IDX_DEFAULT) n.defaultTaken = true;
        n.mask |= LimitField(index);
        if (!same) Touch(c);
        if (isLimit) SetValues(c, std::move(values), batch);
        return QXP_OK;
    }

    if (!RangeInside(static_cast<uint64_t>(index), vals.size(), kMaxValues)) return QXP_E_VAL_ID_OUT_OF_BOUNDS;
    if (int r = CheckValues(c, vals); r != QXP_OK) return r;
    if (testOnly) return QXP_OK;
    const size_t end = static_cast<size_t>(index) + vals.size();
    if (!c.list) {
        // Values the entry holds itself, written inside their count, change where they are: the usual write of
        // one value costs no copy of the others.
        Node* own = c.owner->entries.Get(c.idx);
        if (own && (own->mask & kFValues) && end <= own->values.size()) {
            if (own->localOrigin && !own->defaultTaken && index == 0) {
                own->limits[LimitSlot(QXP_IDX_DEFAULT)] = vals[0];
                own->defaultTaken = true;
            }
            bool same = true;
            for (size_t k = 0; k < vals.size() && same; ++k)
                same = SameValue(type, own->values[static_cast<size_t>(index) + k], vals[k]);
            if (same) return QXP_OK;
            std::move(vals.begin(), vals.end(), own->values.begin() + index);
            Changed(c, batch);
            return QXP_OK;
        }
    }
    std::vector<Val> values = Resolve(c, kFValues)->values;
    if (values.size() < end) values.resize(end, DefaultOf(c));
    std::move(vals.begin(), vals.end(), values.begin() + index);
    // Until a default is written, the value of the first write after creation is the default.
    auto it = c.owner->entries.find(c.idx);
    if (it != c.owner->entries.end() && it->second->localOrigin && !it->second->defaultTaken && index == 0) {
        it->second->limits[LimitSlot(QXP_IDX_DEFAULT)] = values[0];
        it->second->defaultTaken = true;
    }
    SetValues(c, std::move(values), batch);
    return QXP_OK;
}

int PropTree::WriteValues(QxHandle h, const QxValBlock* blk, int index, int mode, const QxValRecord* extra,
                          int extraCount, bool testOnly)
{
    NotifyBatch batch;
    int result = QXP_OK;
    {
        std::lock_guard<TreeMutex> lock(m_data);
        Comp c;
        if (!Find(h, c)) return QXP_E_COMPONENT_ID_INVALID;
        result = WriteImpl(c, blk, index, mode, extra, extraCount, testOnly, batch);
    }
    batch.Deliver();
    return result;
}

// Runs the callback object bound to a property before it is read, with no internal lock held, and finds the
// component again afterwards. Answers 0 or a result code with the lock held again.
int PropTree::ReadPrepare(std::unique_lock<TreeMutex>& lock, QxHandle h, Comp& c)
{
    if (!Find(h, c)) return QXP_E_COMPONENT_ID_INVALID;
    if (c.entry->kind != Kind::Property) return QXP_E_NOT_A_PROPERTY;
    CallbackObj* cb = Resolve(c, kFCallback)->callback;
    if (!cb) return QXP_OK;
    const auto key = std::make_pair(cb, h);
    if (std::find(tRunningCallbacks.begin(), tRunningCallbacks.end(), key) != tRunningCallbacks.end()) return QXP_OK;
    const QxCallbackFn fn = cb->fn;
    const std::vector<QxValRecord> inst = cb->inst;
    lock.unlock();
    tRunningCallbacks.push_back(key);
    try {
        fn(h, 0, inst.data(), static_cast<int>(inst.size()));
    } catch (...) {
    }
    tRunningCallbacks.pop_back();
    lock.lock();
    if (!Find(h, c)) return QXP_E_COMPONENT_ID_INVALID;
    return c.entry->kind == Kind::Property ? QXP_OK : QXP_E_NOT_A_PROPERTY;
}

int PropTree::ReadValues(QxHandle h, QxValBlock* blk, int index)
{
    std::unique_lock<TreeMutex> lock(m_data);
    Comp c;
    if (int r = ReadPrepare(lock, h, c); r != QXP_OK) return r;
    if (blk->count == 0) return QXP_OK;
    if (!blk->values) return QXP_E_INVALID_INPUT_PARAMETER;
    const int type = c.entry->type;
    const auto& dict = Resolve(c, kFDict)->dict;
    const char* format = Resolve(c, kFFormat)->format.c_str();
    if (blk->type == QXP_TYPE_STRING) ScratchTexts::Clear();
    if (index < 0) {
        if (index < QXP_IDX_DEFAULT) return QXP_E_VAL_ID_OUT_OF_BOUNDS;
        if (type == QXP_TYPE_STRING)  // the text must stay where the library keeps it
            return ValToSlot(type, Resolve(c, LimitField(index))->limits[LimitSlot(index)], blk->type, dict,
                             blk->values[0]);
        return ValToSlot(type, LimitOf(c, index), blk->type, dict, blk->values[0], format);
    }
    const auto& values = Resolve(c, kFValues)->values;
    if (!RangeInside(static_cast<uint64_t>(index), blk->count, values.size())) return QXP_E_VAL_ID_OUT_OF_BOUNDS;
    for (uint64_t k = 0; k < blk->count; ++k)
        if (int r = ValToSlot(type, values[static_cast<size_t>(index) + k], blk->type, dict, blk->values[k], format);
            r != QXP_OK)
            return r;
    return QXP_OK;
}

int PropTree::ReadBinary(QxHandle h, void* buffer, uint32_t size)
{
    std::unique_lock<TreeMutex> lock(m_data);
    Comp c;
    if (int r = ReadPrepare(lock, h, c); r != QXP_OK) return r;
    if (c.entry->type != QXP_TYPE_STRING) return QXP_E_INVALID_VALUE_TYPE;
    const auto& values = Resolve(c, kFValues)->values;
    if (values.empty()) return QXP_E_VAL_ID_OUT_OF_BOUNDS;
    const std::string& bytes = values[0].s;
    if (size < bytes.size()) return QXP_E_INPUT_BUFFER_TOO_SMALL;
    if (!bytes.empty()) {
        if (!buffer) return QXP_E_INVALID_INPUT_PARAMETER;
        std::memcpy(buffer, bytes.data(), bytes.size());
    }
    return QXP_OK;
}

int PropTree::TextOf(const Comp& c, const char* format, int first, int count, const char* separator, bool translate,
                     std::string& out) const
{
    if (c.entry->kind != Kind::Property) return QXP_E_NOT_A_PROPERTY;
    const int type = c.entry->type;
    const auto& dict = Resolve(c, kFDict)->dict;
    // Without a format of the caller's, numbers are shown in the property's display format.
    if (!format || !*format) format = Resolve(c, kFFormat)->format.c_str();
    if (first < 0) {
        if (count != 1 || first < QXP_IDX_DEFAULT) return QXP_E_VAL_ID_OUT_OF_BOUNDS;
        return FormatVal(type, LimitOf(c, first), format, translate, dict, out);
    }
    const auto& values = Resolve(c, kFValues)->values;
    const bool bitmask = translate && (Flags(c) & QXP_FLAG_BITMASK) && IsIntegerType(type);
    const size_t n = values.size();
    // A count of 0 or INT32_MAX asks for every value from the first one on; the first must be a value.
    const bool all = count <= 0 || count == INT32_MAX;
    if (static_cast<size_t>(first) >= n ||
        (!all && !RangeInside(static_cast<uint64_t>(first), static_cast<uint64_t>(count), n)))
        return QXP_E_VAL_ID_OUT_OF_BOUNDS;
    const size_t end = all ? n : static_cast<size_t>(first) + static_cast<size_t>(count);
    out.clear();
    for (size_t k = static_cast<size_t>(first); k < end; ++k) {
        std::string one;
        if (!(bitmask && FindDictValue(type, dict, values[k]) < 0 && BitNames(dict, values[k].i, one)))
            if (int r = FormatVal(type, values[k], format, translate, dict, one); r != QXP_OK) return r;
        if (k != static_cast<size_t>(first)) out += separator ? separator : " ";
        out += one;
    }
    return QXP_OK;
}

namespace {

int CopyText(const std::string& text, char* buffer, uint32_t* size)
{
    const uint64_t needed = static_cast<uint64_t>(text.size()) + 1;
    if (needed > 0xFFFFFFFFu) return QXP_E_SIZE_MISMATCH;
    if (!buffer || *size < needed) {
        *size = static_cast<uint32_t>(needed);
        return QXP_E_INPUT_BUFFER_TOO_SMALL;
    }
    std::memcpy(buffer, text.c_str(), needed);
    *size = static_cast<uint32_t>(needed);
    return QXP_OK;
}

}  // namespace

int PropTree::ReadValueAsString(QxHandle h, const char* format, char* buffer, uint32_t* size, int index)
{
    std::string text;
    {
        std::unique_lock<TreeMutex> lock(m_data);
        Comp c;
        if (int r = ReadPrepare(lock, h, c); r != QXP_OK) return r;
        if (index >= 0 &&
            static_cast<size_t>(index) >= Resolve(c, kFValues)->values.size())
            return QXP_E_VAL_ID_OUT_OF_BOUNDS;
        if (int r = TextOf(c, format, index, 1, nullptr, true, text); r != QXP_OK) return r;
    }
    return CopyText(text, buffer, size);
}

int PropTree::ReadValuesAsString(QxHandle h, const char* format, const char* separator, char* buffer, uint32_t* size,
                                 int first, int count, int mode)
{
    std::string text;
    {
        std::unique_lock<TreeMutex> lock(m_data);
        Comp c;
        if (int r = ReadPrepare(lock, h, c); r != QXP_OK) return r;
        if (first < 0) return QXP_E_VAL_ID_OUT_OF_BOUNDS;
        if (int r = TextOf(c, format, first, count, separator, mode != 1, text); r != QXP_OK) return r;
    }
    return CopyText(text, buffer, size);
}

// ---- translation tables ---------------------------------------------------------------------------------------

int PropTree::AddDictEntry(QxHandle h, const char* text, int64_t value)
{
    NotifyBatch batch;
    {
        const ChangeLock lock(*this);
        Comp c;
        if (!Find(h, c)) return QXP_E_COMPONENT_ID_INVALID;
        if (c.entry->kind != Kind::Property) return QXP_E_NOT_A_PROPERTY;
        const int type = c.entry->type;
        if (type == QXP_TYPE_STRING || type == QXP_TYPE_PTR) return QXP_E_INVALID_VALUE_TYPE;
        std::vector<DictEntry> dict = Resolve(c, kFDict)->dict;
        if (FindDictText(dict, text) >= 0) return QXP_E_COMPONENT_ALREADY_REGISTERED;
        DictEntry e;
        e.text = text;
        if (type == QXP_TYPE_DOUBLE) e.value.d = static_cast<double>(value);
        else e.value.i = value;
        if ((type == QXP_TYPE_INT || type == QXP_TYPE_HANDLE) && (value > INT32_MAX || value < INT32_MIN))
            return value > 0 ? QXP_E_VAL_TOO_LARGE : QXP_E_VAL_TOO_SMALL;
        dict.push_back(std::move(e));
        Node& n = Local(c);
        n.dict = dict;
        n.mask |= kFDict;
        Touch(c);
        // A restricted property whose value is outside its table takes the table's first entry.
        if (Flags(c) & QXP_FLAG_DICT_ONLY) {
            std::vector<Val> values = Resolve(c, kFValues)->values;
            for (Val& v : values)
                if (FindDictValue(type, dict, v) < 0) v = dict.front().value;
            SetValues(c, std::move(values), batch);
        }
    }
    batch.Deliver();
    return QXP_OK;
}

int PropTree::ClearDict(QxHandle h)
{
    const ChangeLock lock(*this);
    Comp c;
    if (!Find(h, c)) return QXP_E_COMPONENT_ID_INVALID;
    if (c.entry->kind != Kind::Property) return QXP_E_NOT_A_PROPERTY;
    Node& n = Local(c);
    n.dict.clear();
    n.mask |= kFDict;
    Touch(c);
    return QXP_OK;
}

int PropTree::GetDictEntries(QxHandle h, QxValBlock* texts, QxValBlock* values)
{
    std::lock_guard<TreeMutex> lock(m_data);
    Comp c;
    if (!Find(h, c)) return QXP_E_COMPONENT_ID_INVALID;
    if (c.entry->kind != Kind::Property) return QXP_E_NOT_A_PROPERTY;
    const int type = c.entry->type;
    const auto& dict = Resolve(c, kFDict)->dict;
    if (texts) {
        if (texts->count > dict.size()) return QXP_E_SIZE_MISMATCH;
        if (texts->count && !texts->values) return QXP_E_INVALID_INPUT_PARAMETER;
        if (texts->type != QXP_TYPE_STRING) return QXP_E_INVALID_VALUE_TYPE;
    }
    if (values) {
        if (values->count > dict.size()) return QXP_E_SIZE_MISMATCH;
        if (values->count && !values->values) return QXP_E_INVALID_INPUT_PARAMETER;
        if (values->type == QXP_TYPE_STRING) return QXP_E_INVALID_VALUE_TYPE;
    }
    if (texts)
        for (uint64_t k = 0; k < texts->count; ++k) texts->values[k].s = dict[static_cast<size_t>(k)].text.c_str();
    if (values)
        for (uint64_t k = 0; k < values->count; ++k)
            if (int r = ValToSlot(type, dict[static_cast<size_t>(k)].value, values->type, {}, values->values[k]);
                r != QXP_OK)
                return r;
    return QXP_OK;
}

// ---- restore default ------------------------------------------------------------------------------------------

void PropTree::RestoreImpl(const Comp& c, NotifyBatch& batch)
{
    if (c.entry->kind != Kind::Property) return;
    auto it = c.owner->entries.find(c.idx);
    const bool inherited = c.owner->base && (it == c.owner->entries.end() || !it->second->localOrigin);
    if (inherited) {
        if (it == c.owner->entries.end()) return;
        const std::vector<Val> before = Resolve(c, kFValues)->values;
        Node& n = *it->second;
        n.mask = 0;
        n.values.clear();
        n.dict.clear();
        if (!SameValues(c.entry->type, before, Resolve(c, kFValues)->values)) Changed(c, batch);
        else Touch(c);
        return;
    }
    std::vector<Val> values = Resolve(c, kFValues)->values;
    const Val def = DefaultOf(c);
    for (Val& v : values) v = def;
    SetValues(c, std::move(values), batch);
}

void PropTree::RestoreListImpl(List* l, NotifyBatch& batch)
{
    for (const auto& [idx, first] : Entries(l)) {
        Comp c;
        if (!Find(static_cast<QxHandle>((static_cast<uint32_t>(l->id) << 16) | idx), c)) continue;
        if (c.list) RestoreListImpl(c.list, batch);
        else RestoreImpl(c, batch);
    }
}

int PropTree::RestoreDefault(QxHandle h)
{
    NotifyBatch batch;
    {
        const ChangeLock lock(*this);
        Comp c;
        if (!Find(h, c)) return QXP_E_COMPONENT_ID_INVALID;
        if (c.entry->kind == Kind::Method) return QXP_E_NOT_A_PROPERTY;
        if (c.list) RestoreListImpl(c.list, batch);
        else RestoreImpl(c, batch);
    }
    batch.Deliver();
    return QXP_OK;
}

// ---- list values ----------------------------------------------------------------------------------------------

int PropTree::CopyValuesImpl(List* dst, const List* src, uint64_t& copied, NotifyBatch& batch)
{
    for (const auto& [idx, first] : Entries(src)) {
        Comp s;
        if (!Find(static_cast<QxHandle>((static_cast<uint32_t>(src->id) << 16) | idx), s)) continue;
        const QxHandle dh = FindByName(dst, NameOf(s));
        Comp d;
        if (dh == -1 || !Find(dh, d)) continue;
        if (s.list) {
            if (d.list && d.list != s.list) CopyValuesImpl(d.list, s.list, copied, batch);
            continue;
        }
        if (s.entry->kind != Kind::Property || d.list || d.entry->kind != Kind::Property) continue;
        if (d.entry->type != s.entry->type) continue;
        std::vector<Val> values = Resolve(s, kFValues)->values;
        if (CheckValues(d, values) != QXP_OK) continue;  // refused values are skipped
        copied += values.size();
        SetValues(d, std::move(values), batch);
    }
    return QXP_OK;
}

int PropTree::CopyListValues(int destId, int sourceId, uint64_t* outCopied)
{
    NotifyBatch batch;
    uint64_t copied = 0;
    {
        const ChangeLock lock(*this);
        List* dst = GetList(destId);
        List* src = GetList(sourceId);
        if (!dst || !src) return QXP_E_INVALID_LIST_ID;
        if (dst != src) CopyValuesImpl(dst, src, copied, batch);
    }
    if (outCopied) *outCopied = copied;
    batch.Deliver();
    return QXP_OK;
}

// ---- callbacks and methods ------------------------------------------------------------------------------------

int PropTree::CreateCallback(QxCallback* out, QxCallbackFn fn, const QxValRecord* inst, int instCount)
{
    const ChangeLock lock(*this);
    if (!fn) return QXP_E_METHOD_PTR_INVALID;
    if (instCount < 0 || instCount > 64 || (instCount > 0 && !inst)) return QXP_E_INVALID_INPUT_PARAMETER;
    auto cb = std::make_unique<CallbackObj>();
    cb->fn = fn;
    cb->inst.assign(inst, inst + instCount);
    *out = reinterpret_cast<QxCallback>(cb.get());
    m_callbacks.push_back(std::move(cb));
    return QXP_OK;
}

int PropTree::DeleteCallback(QxCallback cb)
{
    const ChangeLock lock(*this);
    auto* obj = reinterpret_cast<CallbackObj*>(cb);
    auto it = std::find_if(m_callbacks.begin(), m_callbacks.end(), [&](const auto& p) { return p.get() == obj; });
    if (it == m_callbacks.end()) return QXP_E_INVALID_INPUT_PARAMETER;
    for (auto& l : m_lists) {
        if (!l) continue;
        if (l->self.callback == obj) l->self.callback = nullptr;
        for (auto&& [idx, n] : l->entries)
            if (n->callback == obj) n->callback = nullptr;
    }
    m_callbacks.erase(it);
    return QXP_OK;
}

int PropTree::AttachCallback(QxHandle h, QxCallback cb)
{
    const ChangeLock lock(*this);
    Comp c;
    if (!Find(h, c)) return QXP_E_COMPONENT_ID_INVALID;
    if (c.entry->kind != Kind::Property) return QXP_E_NOT_A_PROPERTY;
    auto* obj = reinterpret_cast<CallbackObj*>(cb);
    if (obj && std::none_of(m_callbacks.begin(), m_callbacks.end(), [&](const auto& p) { return p.get() == obj; }))
        return QXP_E_INVALID_INPUT_PARAMETER;
    Node& n = Local(c);
    n.callback = obj;
    n.mask |= kFCallback;
    return QXP_OK;
}

int PropTree::CallMethod(QxHandle h, const QxValRecord* args, int argCount, int* result)
{
    QxMethodFn fn = nullptr;
    // The method's instance records, copied before the call: a few on the stack, so a call allocates nothing
    // under the lock, and a call that the method makes in turn may reuse this thread's slot.
    std::array<QxValRecord, kFewRecords> few{};
    std::vector<QxValRecord> many;
    const QxValRecord* inst = nullptr;
    size_t instCount = 0;
    KnownMethod& known = tKnownMethods[static_cast<size_t>(h) % tKnownMethods.size()];
    if (known.structure == m_structure.load(std::memory_order_acquire) && known.h == h) {
        // Looked up on this thread since the last change of the structure: the same method, without the lock.
        if (argCount < 0 || (argCount > 0 && !args)) return QXP_E_INVALID_INPUT_PARAMETER;
        if (!ArgumentsFit(known.params.data(), args, argCount)) return QXP_E_INVALID_PARAMETER_LIST;
        fn = known.fn;
        instCount = known.instCount;
        std::copy_n(known.inst.begin(), instCount, few.begin());
        inst = few.data();
    } else {
        std::lock_guard<TreeMutex> lock(m_data);
        Comp c;
        if (!Find(h, c)) return QXP_E_COMPONENT_ID_INVALID;
        if (c.entry->kind != Kind::Method) return QXP_E_NOT_A_METHOD;
        if (argCount < 0 || (argCount > 0 && !args)) return QXP_E_INVALID_INPUT_PARAMETER;
        // Arguments that the signature names must have its types, so a handler never reads a number as a text.
        const char* at = std::strchr(c.entry->name.c_str(), '@');
        const char* params = at && at[1] ? at + 2 : "";
        if (!ArgumentsFit(params, args, argCount)) return QXP_E_INVALID_PARAMETER_LIST;
        for (const List* cur = c.owner; cur && !fn; cur = BaseOf(cur)) {
            auto it = cur->entries.find(c.idx);
            if (it != cur->entries.end() && it->second->fn) {
                fn = it->second->fn;
                const std::vector<QxValRecord>& records = it->second->inst;
                instCount = records.size();
                if (instCount <= few.size()) {
                    std::copy(records.begin(), records.end(), few.begin());
                    inst = few.data();
                } else {
                    many = records;
                    inst = many.data();
                }
            }
        }
        if (!fn) return QXP_E_METHOD_PTR_INVALID;
        known.structure = 0;
        if (instCount <= known.inst.size() && std::strlen(params) < known.params.size()) {
            known.h = h;
            known.fn = fn;
            known.instCount = instCount;
            std::copy_n(few.begin(), instCount, known.inst.begin());
            std::strcpy(known.params.data(), params);
            known.structure = m_structure.load(std::memory_order_relaxed);
        }
    }
    int r = 0;
    try {
        r = fn(h, 0, inst, static_cast<int>(instCount), args, argCount);
    } catch (...) {
        r = QXP_E_INTERNAL;
    }
    if (result) *result = r;
    return QXP_OK;
}

}  // namespace qxprop
