// EntryPoints.cpp: the C entry points: argument checks, then the tree; no exception ever leaves the library.
#include "platform/proplib/qxPropHandling.h"

#include "platform/proplib/PropTree.h"

#include <new>

using qxprop::PropTree;

namespace {

// Runs one call on the tree; an exception (memory exhaustion, most likely) becomes a result code.
template <class F>
int Guard(F&& f) noexcept
{
    // Both handlers do nothing but return a code, so no exception reaches the noexcept boundary,
    // where it would end the process. Memory exhaustion is caught first to keep its own code;
    // anything else, of whatever type, becomes QXP_E_INTERNAL.
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return QXP_E_OUT_OF_MEMORY;
    } catch (...) {
        return QXP_E_INTERNAL;
    }
}

// How often this thread holds each public lock, so an unbalanced unlock is refused instead of corrupting the mutex.
thread_local int tDataDepth = 0;
// Counted apart from the data lock: holding one of the two does not entitle a thread to release
// the other.
thread_local int tGlobalDepth = 0;

// The guarded entry points call this inside their lambda, so an exception thrown while the
// instance is obtained also becomes a result code.
PropTree& Tree()
{
    return PropTree::Instance();
}

}  // namespace

// Returns from the enclosing entry point itself, before the tree is reached, so it fits only
// functions that answer an int code. The do/while makes it a single statement that takes a
// semicolon like any other.
#define QXP_REQUIRE(cond) \
    do { \
        if (!(cond)) return QXP_E_INVALID_INPUT_PARAMETER; \
    } while (0)

extern "C" {

int PropLibGetComponentParam(QxHandle h, int selector, const QxValRecord* in, int inCount, QxValRecord* out, int)
{
    // Input records are optional: inCount 0 passes with a null in, while inCount 2 with a null in
    // is refused.
    QXP_REQUIRE(out && inCount >= 0 && (inCount == 0 || in));
    return Guard([&] { return Tree().GetParam(h, selector, in, inCount, out); });
}

int PropLibSetComponentParam(QxHandle h, int selector, const QxValRecord* recs, int count, int)
{
    // Unlike the getter, a set needs at least one record, so a count of 0 is refused here.
    QXP_REQUIRE(recs && count > 0);
    return Guard([&] { return Tree().SetParam(h, selector, recs, count); });
}

int PropLibAttachChangeHandler(QxHandle h, QxHandle method, int, int)
{
    // Neither handle is checked at this level; the tree's answer is passed on as the result.
    return Guard([&] { return Tree().AttachHandler(h, method); });
}

int PropLibRestoreDefault(QxHandle h, int)
{
    return Guard([&] { return Tree().RestoreDefault(h); });
}

int PropLibCreateCallback(QxCallback* out, QxCallbackFn fn, const QxValRecord* inst, int instCount, int)
{
    // This check must come first because the next line writes through out. Clearing the target
    // before the call means that a failure which stores nothing leaves null, not the caller's old
    // value.
    QXP_REQUIRE(out);
    *out = nullptr;
    return Guard([&] { return Tree().CreateCallback(out, fn, inst, instCount); });
}

int PropLibDeleteCallback(QxCallback cb, int)
{
    QXP_REQUIRE(cb);
    return Guard([&] { return Tree().DeleteCallback(cb); });
}

int PropLibAttachCallback(QxHandle property, QxCallback cb, int)
{
    return Guard([&] { return Tree().AttachCallback(property, cb); });
}

int PropLibCreateListCopy(int* outListId, int sourceListId, const char* name, int)
{
    // As with the callback, the target is preset once the pointer is known to be usable; -1 stands
    // there until the tree stores an id.
    QXP_REQUIRE(outListId);
    *outListId = -1;
    return Guard([&] { return Tree().CreateListCopy(outListId, sourceListId, name); });
}

int PropLibCopyListValues(int destListId, int sourceListId, uint64_t* outCopied, int)
{
    return Guard([&] { return Tree().CopyListValues(destListId, sourceListId, outCopied); });
}

int PropLibCreateList(int* outListId, const char* name, int type, int flags, int)
{
    QXP_REQUIRE(outListId);
    *outListId = -1;
    // Tested after the id is preset, so a null or empty name also leaves -1 in *outListId.
    QXP_REQUIRE(name && *name);
    return Guard([&] { return Tree().CreateList(outListId, name, type, flags); });
}

int PropLibCreateDerivedList(int* outListId, int baseListId, const char* name, int)
{
    QXP_REQUIRE(outListId);
    *outListId = -1;
    // The name may be left out but not be empty: null goes on to the tree, a zero-length string is
    // refused.
    QXP_REQUIRE(!name || *name);
    return Guard([&] { return Tree().CreateDerivedList(outListId, baseListId, name); });
}

int PropLibDeleteList(int listId, int)
{
    return Guard([&] { return Tree().DeleteList(listId); });
}

int PropLibInsertList(int parentListId, int listId, int* position, int)
{
    // *position is not preset, unlike the pure outputs above, so the tree sees the value the
    // caller put there.
    QXP_REQUIRE(position);
    return Guard([&] { return Tree().InsertList(parentListId, listId, position); });
}

int PropLibFindComponent(QxHandle* out, QxHandle list, const char* name, int, int, int)
{
    QXP_REQUIRE(out);
    *out = QXP_INVALID_HANDLE;
    // The handle is already QXP_INVALID_HANDLE here, so a caller that ignores the code does not go
    // on with a stale handle.
    QXP_REQUIRE(name);
    return Guard([&] { return Tree().FindComponent(out, list, name); });
}

int PropLibCreateProperty(int listId, const char* name, int type, int count, int flags, const char* doc,
                          int* position, int)
{
    QXP_REQUIRE(position && name);
    return Guard([&] { return Tree().CreateProperty(listId, name, type, count, flags, doc, position); });
}

int PropLibCreateMethod(int listId, const char* name, QxMethodFn fn, const QxValRecord* inst, int instCount,
                        int flags, int* position, int)
{
    QXP_REQUIRE(position && name);
    return Guard([&] { return Tree().CreateMethod(listId, name, fn, inst, instCount, flags, position); });
}

int PropLibSaveListToFile(int listId, const char* path, int flags, int scope, int)
{
    QXP_REQUIRE(path && *path);
    return Guard([&] { return Tree().SaveList(listId, path, flags, scope); });
}

int PropLibLoadListFromFile(int listId, const char* path, int flags, int scope, int)
{
    QXP_REQUIRE(path && *path);
    return Guard([&] { return Tree().LoadList(listId, path, flags, scope); });
}

int PropLibImportListFromFile(int parentListId, int* position, const char* path, int flags, int mode, int)
{
    // The pointer is tested before its first character is read; the order of the terms matters.
    QXP_REQUIRE(position && path && *path);
    return Guard([&] { return Tree().ImportList(parentListId, position, path, flags, mode); });
}

int PropLibAddDictEntry(QxHandle property, const char* text, int64_t value, int)
{
    QXP_REQUIRE(text);
    return Guard([&] { return Tree().AddDictEntry(property, text, value); });
}

int PropLibClearDict(QxHandle property, int)
{
    return Guard([&] { return Tree().ClearDict(property); });
}

int PropLibGetDictEntries(QxHandle property, QxValBlock* texts, QxValBlock* values, int)
{
    // Both blocks are handed on unchecked, so a null for either one is for the tree to judge.
    return Guard([&] { return Tree().GetDictEntries(property, texts, values); });
}

int PropLibReadValues(QxHandle property, QxValBlock* blk, int index, int)
{
    QXP_REQUIRE(blk);
    return Guard([&] { return Tree().ReadValues(property, blk, index); });
}

int PropLibWriteValues(QxHandle property, const QxValBlock* blk, int index, int mode, const QxValRecord* extra,
                       int extraCount, int)
{
    QXP_REQUIRE(blk && extraCount >= 0);
    return Guard([&] { return Tree().WriteValues(property, blk, index, mode, extra, extraCount, false); });
}

int PropLibTestWriteValues(QxHandle property, const QxValBlock* blk, int index, int mode, const QxValRecord* extra,
                           int extraCount, int)
{
    QXP_REQUIRE(blk && extraCount >= 0);
    // Same checks and same tree method as PropLibWriteValues; only the last argument differs, true
    // here and false there. A change to the checks of one belongs in the other too.
    return Guard([&] { return Tree().WriteValues(property, blk, index, mode, extra, extraCount, true); });
}

int PropLibReadBinary(QxHandle property, void* buffer, uint32_t size, int)
{
    return Guard([&] { return Tree().ReadBinary(property, buffer, size); });
}

int PropLibReadValueAsString(QxHandle property, const char* format, char* buffer, uint32_t* size, int index, int)
{
    // Only size is required here; a null buffer or format is passed on to the tree.
    QXP_REQUIRE(size);
    return Guard([&] { return Tree().ReadValueAsString(property, format, buffer, size, index); });
}

int PropLibReadValuesAsString(QxHandle property, const char* format, const char* separator, char* buffer,
                              uint32_t* size, int first, int count, int mode, int)
{
    QXP_REQUIRE(size);
    return Guard([&] { return Tree().ReadValuesAsString(property, format, separator, buffer, size, first, count, mode); });
}

int PropLibCallMethod(QxHandle method, const QxValRecord* args, int argCount, int* result, int)
{
    return Guard([&] { return Tree().CallMethod(method, args, argCount, result); });
}

int PropLibDeleteStoredSetting(const char* name, int flags, int scope, int)
{
    QXP_REQUIRE(name && *name);
    return Guard([&] { return Tree().DeleteStored(name, flags, scope); });
}

int PropLibCheckStoredSetting(const char* name, int flags, int scope, int)
{
    QXP_REQUIRE(name && *name);
    return Guard([&] { return Tree().CheckStored(name, flags, scope); });
}

int PropLibLockData(int)
{
    // The depth is raised only after lock() has returned, so the counter never claims a lock this
    // thread is still waiting for.
    Tree().DataMutex().lock();
    ++tDataDepth;
    return QXP_OK;
}

int PropLibUnlockData(void)
{
    // The counter is thread-local, so it can be read without any lock. After one lock, the first
    // unlock succeeds and a second one is refused, as is an unlock from another thread.
    if (tDataDepth == 0) return QXP_E_UNSUPPORTED_OPERATION;  // not held by this thread
    --tDataDepth;
    Tree().DataMutex().unlock();
    return QXP_OK;
}

int PropLibLockGlobal(int)
{
    Tree().GlobalMutex().lock();
    ++tGlobalDepth;
    return QXP_OK;
}

int PropLibUnlockGlobal(void)
{
    // Tests the global counter only; a thread that holds just the data lock is refused here.
    if (tGlobalDepth == 0) return QXP_E_UNSUPPORTED_OPERATION;
    --tGlobalDepth;
    Tree().GlobalMutex().unlock();
    return QXP_OK;
}

int PropLibResetAll(void)
{
    return Guard([&] {
        // The tree's reset gives no result code, so the lambda supplies QXP_OK; an exception still
        // turns into an error code in Guard. The lock depths are not changed by this function.
        Tree().ResetAll();
        return QXP_OK;
    });
}

}  // extern "C"
