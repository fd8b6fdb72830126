// PropTree.h: the tree of lists, properties and methods behind every entry point of the library.
#pragma once

#include "platform/proplib/PropNode.h"

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "platform/os/QxSpinWait.h"

namespace qxprop {

// The tree's locks: re-entrant, and taken for short steps by many threads, so a taker watches for a few
// microseconds before it sleeps, and a release wakes a taker only when one sleeps.
using TreeMutex = qxos::SpinningMutex;

struct StoredList;

// A handler call collected while the data lock is held and made after it has been released.
struct PendingCall {
    QxMethodFn fn = nullptr;
    std::vector<QxValRecord> inst;
    QxHandle method = -1;
    QxHandle changed = -1;
};

// Collects the change notifications of one library call; Deliver() runs them in order, with no internal lock held,
// each (method, component) pair guarded against re-entry on this thread.
class NotifyBatch {
public:
    std::vector<PendingCall> calls;
    void Deliver();
};

// PropTree is the library's one tree. It is owned by the library (a process-wide instance) and called from any
// thread through the entry points. Every member takes the recursive data lock (the lock of PropLibLockData) for the
// time it touches the tree (a method call only when its thread has not looked that method up since the structure
// last changed) and never calls out while holding it: handlers, callbacks and methods are called after
// the member has released its own hold. The global lock (PropLibLockGlobal) is a second recursive mutex that the
// tree never takes itself; callers hold it around file and copy operations.
class PropTree {
public:
    static PropTree& Instance();

    TreeMutex& DataMutex() { return m_data; }
    TreeMutex& GlobalMutex() { return m_global; }

    int GetParam(QxHandle h, int selector, const QxValRecord* in, int inCount, QxValRecord* out);
    int SetParam(QxHandle h, int selector, const QxValRecord* recs, int count);
    int AttachHandler(QxHandle h, QxHandle method);
    int RestoreDefault(QxHandle h);

    int CreateCallback(QxCallback* out, QxCallbackFn fn, const QxValRecord* inst, int instCount);
    int DeleteCallback(QxCallback cb);
    int AttachCallback(QxHandle h, QxCallback cb);

    int CreateList(int* outId, const char* name, int type, int flags);
    int CreateListCopy(int* outId, int sourceId, const char* name);
    int CreateDerivedList(int* outId, int baseId, const char* name);
    int DeleteList(int id);
    int InsertList(int parentId, int id, int* position);
    int CopyListValues(int destId, int sourceId, uint64_t* outCopied);
    int FindComponent(QxHandle* out, QxHandle list, const char* path);
    int CreateProperty(int listId, const char* name, int type, int count, int flags, const char* doc, int* position);
    int CreateMethod(int listId, const char* name, QxMethodFn fn, const QxValRecord* inst, int instCount, int flags,
                     int* position);

    int AddDictEntry(QxHandle h, const char* text, int64_t value);
    int ClearDict(QxHandle h);
    int GetDictEntries(QxHandle h, QxValBlock* texts, QxValBlock* values);

    int ReadValues(QxHandle h, QxValBlock* blk, int index);
    int WriteValues(QxHandle h, const QxValBlock* blk, int index, int mode, const QxValRecord* extra, int extraCount,
                    bool testOnly);
    int ReadBinary(QxHandle h, void* buffer, uint32_t size);
    int ReadValueAsString(QxHandle h, const char* format, char* buffer, uint32_t* size, int index);
    int ReadValuesAsString(QxHandle h, const char* format, const char* separator, char* buffer, uint32_t* size,
                           int first, int count, int mode);
    int CallMethod(QxHandle h, const QxValRecord* args, int argCount, int* result);

    int SaveList(int listId, const char* path, int flags, int scope);
    int LoadList(int listId, const char* path, int flags, int scope);
    int ImportList(int parentId, int* position, const char* path, int flags, int mode);
    int DeleteStored(const char* name, int flags, int scope);
    int CheckStored(const char* name, int flags, int scope);

    void ResetAll();

private:
    PropTree();

    // A component found by its handle: the list holding the entry, its index, the first node of its chain and,
    // for a list component, the list it holds.
    struct Comp {
        QxHandle h = -1;
        List* owner = nullptr;
        uint16_t idx = 0;
        Node* entry = nullptr;
        List* list = nullptr;
    };

    static constexpr uint16_t kPseudoId = 0;
    static constexpr uint16_t kRootId = 1;
    static constexpr uint16_t kMaxListId = 0x7FFF;  // handles stay non-negative
    static constexpr uint16_t kMaxIndex = 0xFFFD;
    static constexpr size_t kMaxValues = 1u << 20;  // as many as a list file may hold
    static constexpr int kMaxDepth = 1024;          // lists nested in one another, so walks may recurse

    // Structure (PropTree.cpp).
    List* GetList(int id) const;
    List* BaseOf(const List* l) const { return l->base ? m_lists[l->base].get() : nullptr; }
    List* ParentOf(const List* l) const;
    bool Find(QxHandle h, Comp& c) const;
    Node* FirstNode(const List* l, uint16_t idx) const;
    const Node* Resolve(const Comp& c, uint32_t field) const;
    const Node* ResolveEntry(const List* l, uint16_t idx, uint32_t field) const;
    const Node* ResolveSelf(const List* l, uint32_t field) const;
    Node& Local(const Comp& c);
    std::map<uint16_t, Node*> Entries(const List* l) const;
    int EntryCount(const List* l) const;
    int NextIndex(const List* l, int idx) const;
    bool HasName(const List* l, const std::string& name) const;
    QxHandle FindByName(const List* l, const std::string& name) const;
    int PlaceIndex(const List* l, int* position, uint16_t& idx) const;
    List* NewList(int& error);
    int FreeIds() const { return m_freeIds; }
    int SubtreeLists(const List* l) const;
    int DepthOf(const List* l) const;
    int HeightOf(const List* l) const;
    std::vector<const List*> ViewsOf(const List* parent) const;
    bool NestsTooDeep(const std::vector<const List*>& views, int height) const;
    List* DerivedImpl(List* base, const std::string& name);
    void Mirror(List* d, uint16_t idx, List* baseChild);
    void InsertImpl(List* parent, List* child, uint16_t idx);
    List* CopyImpl(const List* src, const std::string& name, std::vector<std::pair<uint16_t, uint16_t>>& idMap);
    void Materialize(const List* l, uint16_t idx, Node& out) const;
    void MaterializeSelf(const List* l, Node& out) const;
    void Flatten(List* d, List* b);
    bool IsMirror(const List* d, const List* x) const;
    void DeleteImpl(List* x);
    std::string NameOf(const Comp& c) const;
    int Flags(const Comp& c) const;

    // Notifications and stamps (PropTree.cpp).
    int64_t NextStamp();
    void Touch(const Comp& c);
    void TouchList(List* l, int64_t stamp);
    int64_t StampOf(const Comp& c) const;
    Node* Suspender(const Comp& c);
    void Notify(QxHandle h, NotifyBatch& batch);
    void Notify(const Comp& c, NotifyBatch& batch);
    void CollectHandlers(const Comp& c, std::vector<QxHandle>& out) const;
    void Changed(const Comp& c, NotifyBatch& batch);
    void Release(Node& n, NotifyBatch& batch);

    // Values (PropTreeValues.cpp).
    int WriteImpl(const Comp& c, const QxValBlock* blk, int index, int mode, const QxValRecord* extra,
                  int extraCount, bool testOnly, NotifyBatch& batch);
    int CheckValues(const Comp& c, std::span<const Val> vals) const;
    int ClampToLimit(const Comp& c, int index, const Val& limit, std::vector<Val>& values) const;
    void SetValues(const Comp& c, std::vector<Val> values, NotifyBatch& batch);
    int SetValueCount(const Comp& c, int64_t n, NotifyBatch& batch);
    Val DefaultOf(const Comp& c) const;
    Val LimitOf(const Comp& c, int index) const;
    void RestoreImpl(const Comp& c, NotifyBatch& batch);
    void RestoreListImpl(List* l, NotifyBatch& batch);
    int ReadPrepare(std::unique_lock<TreeMutex>& lock, QxHandle h, Comp& c);
    int TextOf(const Comp& c, const char* format, int first, int count, const char* separator, bool translate,
               std::string& out) const;
    int CopyValuesImpl(List* dst, const List* src, uint64_t& copied, NotifyBatch& batch);

    // Storage (PropTreeStore.cpp).
    bool Snapshot(const List* l, StoredList& out, size_t depth) const;
    void ApplyStored(List* l, const StoredList& s, NotifyBatch& batch);
    int BuildFromStored(const StoredList& s, List*& out);

    // The data lock of a member that may change what a handle names (lists, entries, kinds, names, methods,
    // callbacks): every member but the reads and the value writes takes it this way, and it counts the change
    // (m_structure) while it holds the lock.
    class ChangeLock {
    public:
        explicit ChangeLock(PropTree& tree) : m_lock(tree.m_data)
        {
            tree.m_structure.fetch_add(1, std::memory_order_release);
        }

    private:
        std::lock_guard<TreeMutex> m_lock;
    };

    mutable TreeMutex m_data;
    TreeMutex m_global;
    // Changes of the structure so far (ChangeLock). A method call looks its method up under the data lock once
    // and then, while this count stands, calls it again without taking the lock (CallMethod).
    std::atomic<uint64_t> m_structure{1};
    std::vector<std::unique_ptr<List>> m_lists;
    std::vector<std::unique_ptr<CallbackObj>> m_callbacks;
    uint16_t m_nextId = 2;
    int m_freeIds = 0;
    int64_t m_lastStamp = 0;
};

}  // namespace qxprop
