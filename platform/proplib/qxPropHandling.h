/* qxPropHandling.h: the C interface of the property-handling library (tree of lists, properties and methods). */
#ifndef QX_PROPHANDLING_H
#define QX_PROPHANDLING_H

#include <stddef.h>
#include <stdint.h>

#if defined(__GNUC__)
#define QXPROP_API __attribute__((visibility("default")))
#else
#define QXPROP_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* ---------------------------------------------------------------------------------------------------------------
 * Handles
 *   A component handle is list ID << 16 | entry index. Handle 0 is the root component (an entry of a pseudo list
 *   whose ID is not 0); -1 names no component. A list component also has the list ID of the list it holds
 *   (selector QXP_SEL_LIST_ID).
 * ------------------------------------------------------------------------------------------------------------- */
typedef int32_t QxHandle;
#define QXP_INVALID_HANDLE (-1)
#define QXP_ROOT_HANDLE 0

/* Positions passed to creation and insertion: an entry index, or one of these to append after the last entry. */
#define QXP_POS_APPEND 0xFFFF
#define QXP_POS_APPEND2 0xFFFE

/* The trailing constant every entry point except the four lock calls ends with. */
#define QXP_CALL 1

/* Value types of value records and value blocks. */
enum {
    QXP_TYPE_INT = 1,     /* int32 in the low 4 bytes of the slot */
    QXP_TYPE_DOUBLE = 2,  /* double */
    QXP_TYPE_PTR = 3,     /* void* */
    QXP_TYPE_STRING = 4,  /* const char*, zero-terminated */
    QXP_TYPE_INT64 = 5,   /* int64 */
    QXP_TYPE_HANDLE = 6,  /* component handle (int32 in the low 4 bytes) */
    QXP_TYPE_RESERVED8 = 8, /* placeholder records some queries take as input; their value is ignored */

    /* Component types (selector QXP_SEL_TYPE). A property answers QXP_CT_PROPERTY | value type. */
    QXP_CT_PROPERTY = 0x10000,
    QXP_CT_LIST = 0x20000,
    QXP_CT_METHOD = 0x40000
};

/* Value indices: 0 upwards are the values themselves. */
enum {
    QXP_IDX_MAX = -1,
    QXP_IDX_MIN = -2,
    QXP_IDX_STEP = -3,
    QXP_IDX_DEFAULT = -4
};

/* One 8-byte value. */
typedef union QxValSlot {
    int32_t i;
    double d;
    void* p;
    const char* s;
    int64_t l;
    uint64_t u;
} QxValSlot;

/* Value record: {int32 type; 4 bytes padding; 8-byte value}, 16 bytes. */
typedef struct QxValRecord {
    int32_t type;
    int32_t pad;
    QxValSlot v;
} QxValRecord;

/* Value block: the caller's typed buffer of `count` 8-byte slots (the block that qx::ValBuffer embeds).
 * On a read the library fills `count` slots starting at the given value index; strings it returns belong to the
 * library and stay valid while the caller holds the data lock (PropLibLockData). */
typedef struct QxValBlock {
    int32_t type;
    int32_t pad;
    uint64_t count;
    QxValSlot* values;
} QxValBlock;

/* Flag bits of a component (creation flags; selector QXP_SEL_FLAGS). */
enum {
    QXP_FLAG_READ = 0x1,           /* the application may read */
    QXP_FLAG_WRITE = 0x2,          /* the application may write */
    QXP_FLAG_STORE = 0x4,          /* kept as given; every property (not pointers) is stored with its list */
    QXP_FLAG_HIDDEN = 0x10,        /* hidden from the application's listings */
    QXP_FLAG_BITMASK = 0x20,       /* an integer whose table names bits: texts "A | B" */
    QXP_FLAG_NOSTORE_LIST = 0x80,  /* a list with this flag is not stored unless it is the list saved */
    QXP_FLAG_DICT_ONLY = 0x100     /* values restricted to the translation table */
};

/* Flags of PropLibLoadListFromFile / PropLibSaveListToFile / PropLibImportListFromFile. */
enum {
    QXP_FILE_REGISTRY = 0x1,     /* store to / load from the registry store instead of a file */
    QXP_FILE_VOLATILE = 0x4,     /* with QXP_FILE_REGISTRY: the stored entry lives until the platform restarts */
    QXP_FILE_NOTIFY = 0x8000     /* accepted on loads; loads always fire change handlers */
};

/* Storage scope: 1 the current user, 0 all users. */
enum {
    QXP_SCOPE_ALL_USERS = 0,
    QXP_SCOPE_USER = 1
};

/* Write modes of PropLibWriteValues / PropLibTestWriteValues. */
enum {
    QXP_WRITE_VALUES = 1, /* write the values of the block at the index */
    QXP_WRITE_BINARY = 2  /* block {4, 1, pointer to bytes}, one extra record {5, length}: binary value */
};

/* Attribute selectors of PropLibGetComponentParam (G) and PropLibSetComponentParam (S). */
enum {
    QXP_SEL_LIST_ID = 1,        /* G: list ID of a list component (int) */
    QXP_SEL_PARENT = 3,         /* G: handle of the list component that contains this component */
    QXP_SEL_BASE = 4,           /* G: list component this derived list is derived from (-1 when not derived) */
    QXP_SEL_VALUE_COUNT = 6,    /* G, S {5, n}: number of values of a property */
    QXP_SEL_DICT_COUNT = 7,     /* G: number of translation-table entries */
    QXP_SEL_FIND_SIBLING = 8,   /* G, input {4, name}: entry of that name in the containing list */
    QXP_SEL_EXISTS = 9,         /* G: 1 when the handle names a component, 0 otherwise (never an error) */
    QXP_SEL_FLAGS_GET = 10,     /* G: flags word */
    QXP_SEL_NAME = 11,          /* G: name (string) */
    QXP_SEL_CHILD_COUNT = 12,   /* G: number of entries of the list this list component holds */
    QXP_SEL_NEXT = 13,          /* G: next entry of the same list (-1 after the last) */
    QXP_SEL_FIRST_SIBLING = 14, /* G: first entry of the containing list */
    QXP_SEL_STAMP = 15,         /* G: change stamp (int64), monotonic machine-wide */
    QXP_SEL_FLAGS = 20,         /* S: {5, 1 set / 0 clear} and {4 or 1 or 5, mask} */
    QXP_SEL_TYPE = 21,          /* G: component type (QXP_CT_*) */
    QXP_SEL_HAS_SIBLING = 22,   /* G, input {4, name}: non-zero when the containing list holds that name */
    QXP_SEL_ORIGIN = 23,        /* G: for an entry of a derived list the base entry whose value stands for it (its
                                   own handle when it holds them); for a derived list its base */
    QXP_SEL_DOC = 24,           /* G, S {4, text}: documentation text */
    QXP_SEL_TEXT25 = 25,        /* G, S {4, text}: display text of a list */
    QXP_SEL_SUSPEND = 26,       /* G, S {1, 0|1}: suspend change notifications of the component and below;
                                   clearing it delivers each suspended notification once */
    QXP_SEL_TEXT31 = 31,        /* G, S {4, text}: second text attribute */
    QXP_SEL_FIRST_CHILD = 34,   /* G: first entry of the list this list component holds (-1 when empty) */
    QXP_SEL_BINARY_SIZE = 36,   /* G, optional input {1, value index}: size in bytes of a string or binary value */
    QXP_SEL_COUNT40 = 40,       /* G, S {1 or 5, n}: count attribute */
    QXP_SEL_ATTR64 = 41,        /* G, S {5, v}: 64-bit attribute */
    QXP_SEL_POINTER = 42,       /* G, S {3, p}: pointer attribute */
    QXP_SEL_LAST_CHILD = 43,    /* G: last entry of the list this list component holds (-1 when empty) */
    QXP_SEL_ENTRY_COUNT = 44,   /* G, inputs {8,0},{8,0},{5,0} (ignored): entries of the list a list component
                                   holds, or of the list that holds any other component */
    QXP_SEL_REPRESENTATION = 45,/* G, S {1, 1..3}: display representation */
    QXP_SEL_TEXT48 = 48         /* G, S {4, text}: third text attribute */
};

/* Result codes. */
enum {
    QXP_OK = 0,
    QXP_E_NOT_A_LIST = -2000,
    QXP_E_NOT_A_PROPERTY = -2001,
    QXP_E_NOT_A_METHOD = -2002,
    QXP_E_NO_READ_RIGHTS = -2003,
    QXP_E_NO_WRITE_RIGHTS = -2004,
    QXP_E_NO_MODIFY_SIZE_RIGHTS = -2005,
    QXP_E_INCOMPATIBLE_COMPONENTS = -2006,
    QXP_E_NO_USER_ALLOCATED_MEMORY = -2007,
    QXP_E_UNSUPPORTED_PARAMETER = -2008,
    QXP_E_SIZE_MISMATCH = -2009,
    QXP_E_IMPLEMENTATION_MISSING = -2010,
    QXP_E_INTERNAL = -2011,
    QXP_E_INVALID_VALUE = -2012,
    QXP_E_TRANSLATION_TABLE_CORRUPTED = -2013,
    QXP_E_VAL_ID_OUT_OF_BOUNDS = -2014,
    QXP_E_TRANSLATION_TABLE_NOT_DEFINED = -2015,
    QXP_E_INVALID_VALUE_TYPE = -2016,
    QXP_E_VAL_TOO_LARGE = -2017,
    QXP_E_VAL_TOO_SMALL = -2018,
    QXP_E_COMPONENT_NOT_FOUND = -2019,
    QXP_E_INVALID_LIST_ID = -2020,
    QXP_E_COMPONENT_ID_INVALID = -2021,
    QXP_E_LIST_ENTRY_OCCUPIED = -2022,
    QXP_E_COMPONENT_HAS_OWNER_ALREADY = -2023,
    QXP_E_COMPONENT_ALREADY_REGISTERED = -2024,
    QXP_E_CANT_ACCESS_DATA = -2025,
    QXP_E_METHOD_PTR_INVALID = -2026,
    QXP_E_INVALID_PARAMETER_LIST = -2027,
    QXP_E_OUT_OF_MEMORY = -2028,
    QXP_E_INVALID_INPUT_PARAMETER = -2029,
    QXP_E_LIST_ID_EXHAUSTED = -2030,
    QXP_E_INPUT_BUFFER_TOO_SMALL = -2031,
    QXP_E_WRONG_PARAM_COUNT = -2032,
    QXP_E_UNSUPPORTED_OPERATION = -2033,
    QXP_E_CANT_SERIALIZE_DATA = -2034,
    QXP_E_INVALID_FILE_CONTENT = -2035
};

/* A method's function: (handle of the method invoked, 0, instance records, instance count, argument records,
 * argument count) -> result. A change handler is a method "Name@ii" called with one argument {1, changed handle}. */
typedef int (*QxMethodFn)(int handle, int reserved, const QxValRecord* inst, int instCount, const QxValRecord* args,
                          int argCount);
/* A callback object's function: (handle of the property read, 0, instance records, instance count). */
typedef int (*QxCallbackFn)(int handle, int reason, const QxValRecord* inst, int instCount);
/* Opaque callback object. */
typedef struct QxCallbackObj* QxCallback;

/* ---- attributes (2, 7), handlers (3), defaults (4) ---- */
QXPROP_API int PropLibGetComponentParam(QxHandle h, int selector, const QxValRecord* in, int inCount,
                                        QxValRecord* out, int one);
QXPROP_API int PropLibSetComponentParam(QxHandle h, int selector, const QxValRecord* recs, int count, int one);
/* Attach a method as change handler of a property, or of a list (then it fires for everything below). */
QXPROP_API int PropLibAttachChangeHandler(QxHandle h, QxHandle method, int reserved0, int one);
/* A property: every value becomes its default (the number of values stays); a property of a derived list drops its
 * overrides instead and shows the base's state again; a list: every property below it. */
QXPROP_API int PropLibRestoreDefault(QxHandle h, int one);

/* ---- callback objects (20, 21, 22): called when a bound property is read ---- */
QXPROP_API int PropLibCreateCallback(QxCallback* out, QxCallbackFn fn, const QxValRecord* inst, int instCount,
                                     int one);
QXPROP_API int PropLibDeleteCallback(QxCallback cb, int one);
/* Bind (cb non-null) or unbind (cb null) the callback object to a property. */
QXPROP_API int PropLibAttachCallback(QxHandle property, QxCallback cb, int one);

/* ---- lists (100..111) ---- */
/* Deep copy of a list (entries, values, tables, methods, handlers); name null keeps the source's name. */
QXPROP_API int PropLibCreateListCopy(int* outListId, int sourceListId, const char* name, int one);
/* Copy the values of every property of the source into the entry of the same name (and path) in the destination;
 * *outCopied (optional) receives the number of values copied. */
QXPROP_API int PropLibCopyListValues(int destListId, int sourceListId, uint64_t* outCopied, int one);
/* New empty list, not yet in the tree. `type` is a free list kind kept as an attribute. */
QXPROP_API int PropLibCreateList(int* outListId, const char* name, int type, int flags, int one);
/* New list derived from a base list (live view); name null keeps the base's name. */
QXPROP_API int PropLibCreateDerivedList(int* outListId, int baseListId, const char* name, int one);
/* Delete a list with all it holds, and remove it from its parent. */
QXPROP_API int PropLibDeleteList(int listId, int one);
/* Make a list an entry of a parent list; *position: entry index or QXP_POS_APPEND in, new handle out. */
QXPROP_API int PropLibInsertList(int parentListId, int listId, int* position, int one);
/* Find a component by name or by path ("A/B/C") below a list component; *out is -1 when nothing is found
 * (the call still answers 0). */
QXPROP_API int PropLibFindComponent(QxHandle* out, QxHandle list, const char* name, int reserved0, int reservedM1,
                                    int one);
/* New property: type QXP_TYPE_*, `count` values, flags, documentation text (may be null); *position as above. */
QXPROP_API int PropLibCreateProperty(int listId, const char* name, int type, int count, int flags, const char* doc,
                                     int* position, int one);
/* New method "Name@sig"; the instance records are copied. */
QXPROP_API int PropLibCreateMethod(int listId, const char* name, QxMethodFn fn, const QxValRecord* inst,
                                   int instCount, int flags, int* position, int one);

/* ---- list storage (106, 113, 116) ---- */
/* Store a list under `path` (a file path, or with flags bit 0 a name in the registry store of `scope`). */
QXPROP_API int PropLibSaveListToFile(int listId, const char* path, int flags, int scope, int one);
/* Load stored values into an existing list (match by name and path); fires change handlers. */
QXPROP_API int PropLibLoadListFromFile(int listId, const char* path, int flags, int scope, int one);
/* Create a new list from a stored list and insert it into the parent list; *position: index in, handle out. */
QXPROP_API int PropLibImportListFromFile(int parentListId, int* position, const char* path, int flags, int mode,
                                         int one);

/* ---- translation tables (200, 202, 204) ---- */
QXPROP_API int PropLibAddDictEntry(QxHandle property, const char* text, int64_t value, int one);
QXPROP_API int PropLibClearDict(QxHandle property, int one);
/* Fill texts (type 4) and values (type 1 or 5) with the first `count` entries (count of each block; either may
 * be null). Texts belong to the library: copy them under the data lock. */
QXPROP_API int PropLibGetDictEntries(QxHandle property, QxValBlock* texts, QxValBlock* values, int one);

/* ---- values (205..213) ---- */
/* Read blk->count values of type blk->type starting at value index `index`. Numbers convert between int, int64 and
 * double; reading type 4 from a number property yields its translation text (or the number as text). Texts point
 * into the library: a property's own texts stay valid while the data lock is held, a number made into text until
 * the same thread's next text read. A callback object bound to the property runs first. */
QXPROP_API int PropLibReadValues(QxHandle property, QxValBlock* blk, int index, int one);
/* Write blk->count values starting at `index` (mode QXP_WRITE_VALUES), or a binary value (mode QXP_WRITE_BINARY).
 * A write past the last value grows the property unless its size is fixed. Nothing changes when any value is
 * refused. Type 4 on a number property is looked up in its translation table. */
QXPROP_API int PropLibWriteValues(QxHandle property, const QxValBlock* blk, int index, int mode,
                                  const QxValRecord* extra, int extraCount, int one);
/* As PropLibWriteValues, but only answers whether the write would be accepted; changes nothing. */
QXPROP_API int PropLibTestWriteValues(QxHandle property, const QxValBlock* blk, int index, int mode,
                                      const QxValRecord* extra, int extraCount, int one);
/* Copy the binary value into buffer; size must be at least the value's size (selector 36), else -2031. */
QXPROP_API int PropLibReadBinary(QxHandle property, void* buffer, uint32_t size, int one);
/* Value `index` as text (printf format optional; a table value as its text). *size: buffer size in, length+1 out;
 * -2031 when too small (then *size is the size needed). */
QXPROP_API int PropLibReadValueAsString(QxHandle property, const char* format, char* buffer, uint32_t* size,
                                        int index, int one);
/* `count` values from `first` (count <= 0: to the last) joined by separator (null: " "); mode 0 as values,
 * mode 1 numbers only (no translation). */
QXPROP_API int PropLibReadValuesAsString(QxHandle property, const char* format, const char* separator,
                                         char* buffer, uint32_t* size, int first, int count, int mode, int one);

/* ---- methods (250) ---- */
/* Call a method with argument records; *result receives the function's int result (the call answers 0). */
QXPROP_API int PropLibCallMethod(QxHandle method, const QxValRecord* args, int argCount, int* result, int one);

/* ---- stored settings (300, 308) ---- */
QXPROP_API int PropLibDeleteStoredSetting(const char* name, int flags, int scope, int one);
/* 0 when the stored setting can be loaded, else a negative code (-2025 when it does not exist). */
QXPROP_API int PropLibCheckStoredSetting(const char* name, int flags, int scope, int one);

/* ---- locks (301..304): both recursive; hold neither while waiting for another thread ---- */
QXPROP_API int PropLibLockData(int zero);
QXPROP_API int PropLibUnlockData(void);
QXPROP_API int PropLibLockGlobal(int minusOne);
QXPROP_API int PropLibUnlockGlobal(void);

/* ---- extras for the host and for tests (not used by the driver) ---- */
/* Reset the whole library to an empty tree (tests). Must not be called while any other thread uses it. */
QXPROP_API int PropLibResetAll(void);

#ifdef __cplusplus
}
#endif

#endif /* QX_PROPHANDLING_H */
