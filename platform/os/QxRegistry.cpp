// The registry store: one file per root below the platform root, its volatile part below "<root>/volatile".
#include "platform/os/QxRegistry.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <pthread.h>
#include <set>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/os/QxPlatformRoot.h"

namespace qxos {
namespace {

// Each root is a tree of keys in memory, mirrored in two text files for its persistent and its
// volatile keys. A RegKey holds a root and a path, not a pointer into the tree. Its reads and
// writes go through WithKey, which opens a Transaction: process mutex, file lock, boot check on
// first use, and a reload when the counter in the lock file differs from the cached one. The
// operation then runs on the node found by path, and a change is saved before the locks are
// released.
constexpr size_t kMaxValueNameLength = 16383;

// Two names count as the same map key when neither sorts before the other, so "Camera" and
// "CAMERA" meet in one entry. When one name is a prefix of the other, the shorter comes first:
// "Ab" before "abc". This is also the order in which subkeys are enumerated and written.
struct NoCaseLess {
    bool operator()(const std::string& a, const std::string& b) const {
        size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) {
            int ca = std::toupper(static_cast<unsigned char>(a[i]));
            int cb = std::toupper(static_cast<unsigned char>(b[i]));
            if (ca != cb)
                return ca < cb;
        }
        return a.size() < b.size();
    }
};

bool EqualNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

struct Value {
    std::string name;
    uint32_t type = kRegNone;
    std::vector<uint8_t> data;
};

// One key with its subkeys and values. A child's name equals its entry in the parent's map, and
// the root has an empty name. Children are held by pointer, so a node keeps its address while
// siblings come and go; values sit in a vector in the order they were added.
struct Node {
    std::string name;
    bool isVolatile = false;
    std::map<std::string, std::unique_ptr<Node>, NoCaseLess> children;
    std::vector<Value> values;

    Node() = default;
    Node(Node&&) = default;
    Node& operator=(Node&& other) {
        // The former content moves into old first and is freed on return, through the destructor
        // below. A source that lies inside this very tree therefore stays alive while its members
        // are moved.
        Node old(std::move(*this));
        name = std::move(other.name);
        isVolatile = other.isVolatile;
        children = std::move(other.children);
        values = std::move(other.values);
        return *this;
    }
    // Frees the keys below without recursion, however deep they nest.
    ~Node() {
        std::vector<std::unique_ptr<Node>> pending;
        for (auto& entry : children)
            pending.push_back(std::move(entry.second));
        children.clear();
        while (!pending.empty()) {
            std::unique_ptr<Node> node = std::move(pending.back());
            pending.pop_back();
            for (auto& entry : node->children)
                pending.push_back(std::move(entry.second));
            // The children have moved to pending, so when node goes out of scope its own
            // destructor has nothing to descend into. For a chain A\B\C, pending holds one node at
            // a time.
            node->children.clear();
        }
    }

    // A linear search without regard to case. The pointer is good until a value is added or
    // removed, since the vector may then move its elements.
    Value* FindValue(std::string_view valueName) {
        for (Value& value : values)
            if (EqualNoCase(value.name, valueName))
                return &value;
        return nullptr;
    }
};

// --- key paths ---

// Splits a key path into its names. A trailing '\\' is accepted; an empty name elsewhere or a name that is too long
// is refused.
uint32_t SplitKeyPath(std::string_view path, std::vector<std::string>& names) {
    // An empty path succeeds with no names and so stands for the key itself. "A\B\" gives A and B,
    // while "\A", "A\\B" and a lone "\" are refused for their empty name. On failure, names may
    // hold the parts split so far.
    names.clear();
    if (path.empty())
        return kErrorSuccess;
    if (path.back() == '\\')
        path.remove_suffix(1);
    size_t start = 0;
    for (;;) {
        size_t end = path.find('\\', start);
        std::string_view name = path.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (name.empty() || name.size() > kMaxKeyNameLength)
            return kErrorInvalidParameter;
        names.emplace_back(name);
        if (end == std::string_view::npos)
            return kErrorSuccess;
        start = end + 1;
    }
}

// With no names the result is the starting node, which is how an empty subkey path refers to the
// key it is applied to.
Node* Find(Node& root, const std::vector<std::string>& names) {
    Node* node = &root;
    for (const std::string& name : names) {
        auto it = node->children.find(name);
        if (it == node->children.end())
            return nullptr;
        node = it->second.get();
    }
    return node;
}

Node* Find(Node& root, std::string_view path) {
    std::vector<std::string> names;
    if (SplitKeyPath(path, names) != kErrorSuccess)
        return nullptr;
    return Find(root, names);
}

// The result keeps the spelling of the caller, not that of the stored names. Lookups ignore case,
// so it leads to the same node.
std::string JoinKeyPath(const std::string& base, const std::vector<std::string>& names) {
    std::string path = base;
    for (const std::string& name : names) {
        if (!path.empty())
            path += '\\';
        path += name;
    }
    return path;
}

// --- file format ---
// "qxreg 1", then per key "k =<path>" followed by its values "v =<name> <type> <hex data>"; names escape every
// byte outside '!'..'~' and '%' as %XX.

std::string Escape(std::string_view text) {
    static const char hex[] = "0123456789ABCDEF";
    // The leading '=' makes an empty name a visible token. Since spaces and line breaks are
    // escaped, the reader can split at them: "My Key%" becomes "=My%20Key%25".
    std::string out = "=";
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u >= 0x7F || u == '%') {
            out += '%';
            out += hex[u >> 4];
            out += hex[u & 15];
        } else {
            out += c;
        }
    }
    return out;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool Unescape(std::string_view token, std::string& out) {
    out.clear();
    if (token.empty() || token[0] != '=')
        return false;
    for (size_t i = 1; i < token.size(); ++i) {
        if (token[i] != '%') {
            out += token[i];
            continue;
        }
        // An escape cut off at the end, such as "%4", yields -1 for the missing digit and is
        // refused.
        int high = i + 1 < token.size() ? HexDigit(token[i + 1]) : -1;
        int low = i + 2 < token.size() ? HexDigit(token[i + 2]) : -1;
        if (high < 0 || low < 0)
            return false;
        out += static_cast<char>(high * 16 + low);
        // Moves to the second digit; the loop's own step goes past it.
        i += 2;
    }
    return true;
}

// Takes two digits per byte, in either case: "0aFF" gives 10 and 255. An empty text is valid and
// stands for a value without data.
bool DecodeHex(std::string_view text, std::vector<uint8_t>& data) {
    data.clear();
    if (text.size() % 2 != 0)
        return false;
    for (size_t i = 0; i < text.size(); i += 2) {
        int high = HexDigit(text[i]), low = HexDigit(text[i + 1]);
        if (high < 0 || low < 0)
            return false;
        data.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    return true;
}

// Writes the keys of one part of the store, parents before their subkeys, without recursion: the path of the key
// written grows and shrinks as the walk goes down and up.
void WriteTree(std::ostringstream& out, const Node& root, bool volatilePart) {
    static const char hex[] = "0123456789ABCDEF";
    using Children = std::map<std::string, std::unique_ptr<Node>, NoCaseLess>;
    // One entry for each key on the way from the root to the current one, remembering which of its
    // subkeys comes next. It takes the place of a call stack.
    struct Level {
        Children::const_iterator next, end;
        size_t pathLength; // of the parent's path
    };
    std::string path;
    std::vector<Level> levels;
    const Node* node = &root;
    for (;;) {
        // Keys of the other part are skipped but still walked through, because a volatile key may
        // lie below a persistent one.
        if (node->isVolatile == volatilePart) {
            out << "k " << Escape(path) << '\n';
            for (const Value& value : node->values) {
                out << "v " << Escape(value.name) << ' ' << value.type << ' ';
                for (uint8_t byte : value.data)
                    out << hex[byte >> 4] << hex[byte & 15];
                out << '\n';
            }
        }
        levels.push_back(Level{node->children.begin(), node->children.end(), path.size()});
        node = nullptr;
        // Finished levels are dropped until one has a subkey left; when none remains, node stays
        // null and the walk ends.
        while (!levels.empty() && node == nullptr) {
            Level& level = levels.back();
            if (level.next == level.end) {
                levels.pop_back();
                continue;
            }
            node = level.next->second.get();
            ++level.next;
            // Cuts the path back to the parent before the next name is added. After "A\B", the
            // level of A restores length 1, and its next subkey C gives "A\C".
            path.resize(level.pathLength);
            if (!path.empty())
                path += '\\';
            path += node->name;
        }
        if (node == nullptr)
            return;
    }
}

// A value type as the store writes it: decimal digits of a 32-bit number.
bool ParseType(std::string_view text, uint32_t& type) {
    // The largest 32-bit number, 4294967295, has ten digits. Ten digits fit easily into 64 bits,
    // so the sum cannot wrap before the range check refuses 4294967296.
    if (text.empty() || text.size() > 10)
        return false;
    uint64_t number = 0;
    for (char c : text) {
        if (c < '0' || c > '9')
            return false;
        number = number * 10 + static_cast<uint64_t>(c - '0');
    }
    if (number > UINT32_MAX)
        return false;
    type = static_cast<uint32_t>(number);
    return true;
}

// Reads one part of the store into root; volatilePart marks the keys it creates. False on a malformed file, one
// with a key path deeper than kMaxKeyDepth included (the tree is walked without recursion, but nothing that deep
// is created either).
bool ParsePart(const std::string& text, Node& root, bool volatilePart) {
    std::istringstream in(text);
    std::string line;
    if (!std::getline(in, line) || line != "qxreg 1")
        return false;
    // Values belong to the latest key line; a value line before any key line makes the file
    // malformed.
    Node* current = nullptr;
    std::string name;
    while (std::getline(in, line)) {
        if (line.empty())
            continue;
        if (line.compare(0, 2, "k ") == 0) {
            if (!Unescape(std::string_view(line).substr(2), name))
                return false;
            std::vector<std::string> names;
            if (SplitKeyPath(name, names) != kErrorSuccess || names.size() > kMaxKeyDepth)
                return false;
            current = &root;
            for (const std::string& part : names) {
                auto& child = current->children[part];
                // Parents without a line of their own are created on the way. Those that exist
                // already, for instance from the persistent file, keep their mark and values.
                if (!child) {
                    child = std::make_unique<Node>();
                    child->name = part;
                    child->isVolatile = volatilePart;
                }
                current = child.get();
            }
            // A key with its own line takes the mark of the part being read, even if it existed.
            // The root is exempt: a volatile root would drop out of the persistent file together
            // with its values.
            current->isVolatile = volatilePart && current != &root;
        } else if (line.compare(0, 2, "v ") == 0 && current != nullptr) {
            std::string_view rest = std::string_view(line).substr(2);
            size_t first = rest.find(' ');
            // Neither name nor type contains a space, so two spaces separate the three fields. In
            // "=Gain 4 0A000000" they are at 5 and 7. A value without data ends in the second
            // space and leaves an empty rest.
            size_t second = first == std::string_view::npos ? first : rest.find(' ', first + 1);
            if (second == std::string_view::npos || !Unescape(rest.substr(0, first), name))
                return false;
            Value value;
            value.name = name;
            if (!ParseType(rest.substr(first + 1, second - first - 1), value.type) ||
                !DecodeHex(rest.substr(second + 1), value.data))
                return false;
            // When a name occurs twice under one key, the later line wins and takes the place of
            // the earlier.
            if (Value* existing = current->FindValue(value.name))
                *existing = std::move(value);
            else
                current->values.push_back(std::move(value));
        } else {
            return false;
        }
    }
    return true;
}

// --- the store files and the process's cache of them ---

struct HivePaths {
    std::string persistent; // <root>/registry/<hive>.reg
    std::string volatilePart; // <root>/volatile/registry/<hive>.reg
    std::string lock;       // <root>/registry/<hive>.lock: the lock and the change counter
    std::string bootStamp;  // <root>/volatile/boot-id
};

HivePaths PathsOf(RegRoot root) {
    // The root folder is looked up for each transaction. After it changes, the paths differ and so
    // lead to other cache entries; nothing has to be flushed.
    std::string base = GetPlatformRoot();
    std::string hive = root == RegRoot::CurrentUser ? "HKEY_CURRENT_USER" : "HKEY_LOCAL_MACHINE";
    return {base + "/registry/" + hive + ".reg", base + "/volatile/registry/" + hive + ".reg",
            base + "/registry/" + hive + ".lock", base + "/volatile/boot-id"};
}

// The last parsed state of one hive. It is current while both the counter and the inode of the
// lock file match: the inode catches a lock file that was deleted and made anew, whose counter
// starts over. UINT64_MAX as generation means "reload". The corrupt mark spares parsing a damaged
// file again while the counter stands still.
struct CachedHive {
    uint64_t lockInode = 0;
    uint64_t generation = UINT64_MAX;
    bool corrupt = false;
    Node tree;
};

// State shared by all threads of the process, guarded by its mutex. hives is keyed by the path of
// the persistent file, bootChecked by that of the lock file. A map keeps its elements in place, so
// a transaction can hold a pointer to its hive.
struct Store {
    std::mutex mutex; // one operation of the process at a time; the file lock orders the processes
    std::map<std::string, CachedHive> hives;
    std::set<std::string> bootChecked;
};

Store& TheStore() {
    static Store store;
    return store;
}

// A forked child starts with the store as a new process would: nothing cached, nothing locked.
void PrepareFork() { TheStore().mutex.lock(); }
void ParentAfterFork() { TheStore().mutex.unlock(); }
void ChildAfterFork() {
    // The forking thread took the mutex beforehand, so no other thread was in the middle of a
    // change when the memory was copied, and the child clears a consistent tree.
    TheStore().hives.clear();
    TheStore().bootChecked.clear();
    TheStore().mutex.unlock();
}
// The initialiser registers the handlers when the library's static objects are set up; the
// variable itself is not read.
[[maybe_unused]] const int g_forkHandlers = pthread_atfork(PrepareFork, ParentAfterFork, ChildAfterFork);

// Tells three outcomes apart: true with exists set means the text was read, true without it means
// there is no such file, and false means that the open failed for another reason. The last two are
// distinguished by the errno the failed open leaves.
bool ReadFile(const std::string& path, std::string& text, bool& exists) {
    std::ifstream in(path, std::ios::binary);
    exists = static_cast<bool>(in);
    if (!exists)
        return errno == ENOENT;
    std::ostringstream buffer;
    buffer << in.rdbuf();
    text = buffer.str();
    return true;
}

uint32_t WriteFileReplacing(const std::string& path, const std::string& text) {
    std::error_code ignored;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ignored);
    // The new text is written beside the target and renamed over it, so a reader finds either the
    // old file or the new one in full. The same folder means the same file system, which rename
    // requires.
    std::string temporary = path + ".new";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        if (!out)
            return kErrorAccessDenied;
        out << text;
        // Pushes buffered bytes out before the stream is tested. Otherwise a failed write, as on a
        // full disk, would surface in the stream's destructor, where it is lost.
        out.flush();
        if (!out)
            return kErrorAccessDenied;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0)
        return ErrorFromErrno(errno);
    return kErrorSuccess;
}

std::string CurrentBootId() {
    // The kernel draws a new id each time the machine starts and keeps it until the next start.
    std::ifstream in("/proc/sys/kernel/random/boot_id");
    std::string id;
    std::getline(in, id);
    return id;
}

// The locked store of one root for one operation.
class Transaction {
public:
    // The mutex is taken before the file lock. It is not recursive, so a thread must finish one
    // transaction before it starts another, and an operation run by WithKey must not call back
    // into a RegKey. Check Status before using Tree: when the lock file cannot be opened, there is
    // no hive behind it.
    Transaction(RegRoot root, bool write) : root_(root), write_(write), paths_(PathsOf(root)), lock_(TheStore().mutex) {
        std::error_code ignored;
        std::filesystem::create_directories(std::filesystem::path(paths_.lock).parent_path(), ignored);
        fd_ = ::open(paths_.lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
        if (fd_ < 0) {
            status_ = ErrorFromErrno(errno);
            return;
        }
        bool firstUse = TheStore().bootChecked.insert(paths_.lock).second;
        // The first use may delete the volatile file and raise the counter, so even a read takes
        // the exclusive lock then. Later reads share the lock.
        bool exclusive = write_ || firstUse;
        Flock(exclusive ? LOCK_EX : LOCK_SH);
        hive_ = &TheStore().hives[paths_.persistent];
        if (firstUse)
            ForgetVolatilePartOfEarlierBoot();
        status_ = Load();
        // The seed applies to the machine root alone; a user root without a file is simply an
        // empty tree.
        if (status_ == kErrorSuccess && root_ == RegRoot::LocalMachine && !persistentExists_)
            status_ = Seed(exclusive);
    }
    ~Transaction() {
        // The file lock goes first. The mutex follows when the member lock_ is destroyed, after
        // this body has run.
        if (fd_ >= 0) {
            Flock(LOCK_UN);
            ::close(fd_);
        }
    }

    uint32_t Status() const { return status_; }
    Node& Tree() { return hive_->tree; }

    // Writes the changed tree back; call once after a change.
    uint32_t Save() {
        // Both parts are written in full, whichever of them changed. It needs the exclusive lock,
        // which writing transactions and Seed hold.
        std::ostringstream persistent, volatilePart;
        persistent << "qxreg 1\n";
        volatilePart << "qxreg 1\n";
        WriteTree(persistent, hive_->tree, false);
        WriteTree(volatilePart, hive_->tree, true);
        uint32_t status = WriteFileReplacing(paths_.persistent, persistent.str());
        if (status == kErrorSuccess)
            status = WriteFileReplacing(paths_.volatilePart, volatilePart.str());
        if (status == kErrorSuccess) {
            // Ties the volatile file just written to the running boot; without the stamp, the
            // first use by another process would discard it. The raised counter then tells other
            // processes to reload.
            WriteBootStamp();
            BumpGeneration();
        } else {
            hive_->generation = UINT64_MAX; // reload what the files hold
        }
        return status;
    }

    // Removes the volatile part (a restart of the platform).
    void DropVolatilePart() {
        if (hive_ == nullptr)
            return;
        // Relies on the exclusive lock, which both callers have: the boot check on first use and
        // RestartPlatform. Raising the counter makes other processes drop the volatile keys from
        // their caches too.
        std::remove(paths_.volatilePart.c_str());
        BumpGeneration();
        hive_->generation = UINT64_MAX; // the cached tree still holds the volatile keys
        Load();
    }

private:
    void Flock(int operation) {
        while (::flock(fd_, operation) != 0 && errno == EINTR) {
        }
    }

    uint64_t ReadGeneration() const {
        uint64_t generation = 0;
        // A lock file just created is empty, the read comes up short and the count is 0. A new
        // cache entry starts at UINT64_MAX, so it does not match and is loaded.
        if (::pread(fd_, &generation, sizeof generation, 0) != sizeof generation)
            generation = 0;
        return generation;
    }

    void BumpGeneration() {
        // Reading, adding and writing back are separate steps; the exclusive lock keeps two
        // processes from counting the same change.
        uint64_t generation = ReadGeneration() + 1;
        if (::pwrite(fd_, &generation, sizeof generation, 0) != sizeof generation)
            generation = UINT64_MAX; // others cannot see the change counted: this process reloads every time
        hive_->generation = generation;
    }

    void WriteBootStamp() {
        std::string id = CurrentBootId();
        std::string stamp;
        bool exists = false;
        if (ReadFile(paths_.bootStamp, stamp, exists) && exists && stamp == id)
            return;
        WriteFileReplacing(paths_.bootStamp, id);
    }

    // Volatile keys written before the machine last started are gone.
    void ForgetVolatilePartOfEarlierBoot() {
        std::string stamp;
        bool exists = false;
        // Without a volatile file there is nothing to forget. The text read here is discarded,
        // since the call just tests for the file.
        if (!ReadFile(paths_.volatilePart, stamp, exists) || !exists)
            return;
        if (ReadFile(paths_.bootStamp, stamp, exists) && exists && stamp == CurrentBootId())
            return;
        DropVolatilePart();
    }

    uint32_t Load() {
        struct stat info{};
        uint64_t inode = ::fstat(fd_, &info) == 0 ? static_cast<uint64_t>(info.st_ino) : 0;
        uint64_t generation = ReadGeneration();
        // Example: this process saves and caches 8, then another saves and raises the counter to
        // 9; the next transaction here sees 9, not 8, and parses the files again. While nothing
        // changes, a transaction costs no parsing.
        if (hive_->generation == generation && hive_->lockInode == inode && generation != UINT64_MAX) {
            persistentExists_ = true;
            if (!hive_->corrupt)
                return kErrorSuccess;
            return kErrorBadDb;
        }
        hive_->tree = Node();
        hive_->corrupt = false;
        std::string text;
        bool exists = false;
        bool ok = ReadFile(paths_.persistent, text, exists);
        persistentExists_ = exists;
        // The persistent part is read first, so the parents of a volatile key are in place with
        // their own mark when its path is followed.
        if (ok && exists)
            ok = ParsePart(text, hive_->tree, false);
        if (ok && ReadFile(paths_.volatilePart, text, exists) && exists)
            ok = ParsePart(text, hive_->tree, true);
        hive_->lockInode = inode;
        hive_->generation = generation;
        hive_->corrupt = !ok;
        if (!ok) {
            // A half-read tree is not kept. Operations fail with kErrorBadDb before they reach
            // Save, so the damaged file is not overwritten.
            hive_->tree = Node();
            return kErrorBadDb;
        }
        return kErrorSuccess;
    }

    // A fresh store of the machine names the default documents folder.
    uint32_t Seed(bool exclusive) {
        if (!exclusive) {
            // The shared lock is given up before the exclusive one is taken, and another process
            // may seed the store in between. Hence the second Load: if the file exists by then,
            // its content stands and nothing is written.
            Flock(LOCK_UN);
            Flock(LOCK_EX);
            uint32_t status = Load();
            if (status != kErrorSuccess || persistentExists_)
                return status;
        }
        std::error_code ignored;
        std::filesystem::create_directories(GetDefaultDocumentsDirectory(), ignored);
        // Walks the path by hand, because Create would start a second transaction and wait for the
        // mutex this one holds.
        Node* node = &hive_->tree;
        std::vector<std::string> names;
        SplitKeyPath(kShellFoldersKey, names);
        for (const std::string& name : names) {
            auto& child = node->children[name];
            if (!child) {
                child = std::make_unique<Node>();
                child->name = name;
            }
            node = child.get();
        }
        std::string documents = GetDefaultDocumentsDirectory();
        Value value{kCommonDocumentsValue, kRegExpandSz, std::vector<uint8_t>(documents.begin(), documents.end())};
        // Strings are stored with their terminating zero, as SetString does.
        value.data.push_back(0);
        node->values.push_back(std::move(value));
        persistentExists_ = true;
        return Save();
    }

    RegRoot root_;
    bool write_;
    HivePaths paths_;
    std::lock_guard<std::mutex> lock_;
    int fd_ = -1;
    CachedHive* hive_ = nullptr;
    bool persistentExists_ = false;
    uint32_t status_ = kErrorSuccess;
};

// Runs op on the key's node in a read or write transaction.
template <typename Op>
uint32_t WithKey(const RegKey& key, bool write, const Op& op) {
    if (!key.IsOpen())
        return kErrorInvalidHandle;
    Transaction transaction(key.Root(), write);
    if (transaction.Status() != kErrorSuccess)
        return transaction.Status();
    Node* node = Find(transaction.Tree(), key.Path());
    // The path is looked up on each operation, so a key deleted by any process is noticed here. If
    // a key has been created again at the same path, the handle works on the new one.
    if (node == nullptr)
        return kErrorKeyDeleted;
    bool changed = false;
    uint32_t status = op(transaction.Tree(), *node, changed);
    // The operation reports a change through the flag, and nothing is written without it. An error
    // of its own takes precedence over one from saving.
    if (changed) {
        uint32_t saved = transaction.Save();
        if (status == kErrorSuccess)
            status = saved;
    }
    return status;
}

} // namespace

// Names the top of a root without touching the store, so files and locks come into play with the
// first operation.
RegKey::RegKey(RegRoot root) : root_(root), open_(true) {}

void RegKey::Close() {
    open_ = false;
    path_.clear();
}

uint32_t RegKey::Create(std::string_view subKey, RegKey& result, bool isVolatile, bool* created) const {
    std::vector<std::string> names;
    if (uint32_t status = SplitKeyPath(subKey, names); status != kErrorSuccess)
        return status;
    // Names are one more than separators: "A\B" has one separator and depth 2. The limit is the
    // one ParsePart applies, so a deeper key would make the written file unreadable as a whole.
    const size_t depth = path_.empty() ? 0 : 1 + static_cast<size_t>(std::count(path_.begin(), path_.end(), '\\'));
    if (depth + names.size() > kMaxKeyDepth)
        return kErrorInvalidParameter;
    bool isNew = false;
    uint32_t status = WithKey(*this, true, [&](Node&, Node& node, bool& changed) -> uint32_t {
        Node* current = &node;
        size_t i = 0;
        // Follows the part of the path that exists. For "A\B\C" with just A present it stops at i
        // = 1, and the loop further down creates B and C.
        for (; i < names.size(); ++i) {
            auto it = current->children.find(names[i]);
            if (it == current->children.end())
                break;
            current = it->second.get();
        }
        // An existing key is opened as it is, whatever isVolatile asks for.
        if (i == names.size())
            return kErrorSuccess;
        // A persistent key would outlive its volatile parent at the next restart. The test comes
        // before anything is created, so a refusal leaves the tree as it was.
        if (current->isVolatile && !isVolatile)
            return kErrorChildMustBeVolatile;
        for (; i < names.size(); ++i) {
            auto child = std::make_unique<Node>();
            child->name = names[i];
            child->isVolatile = isVolatile;
            // Taken before the pointer moves into the map; the node itself stays where it is.
            Node* next = child.get();
            current->children.emplace(names[i], std::move(child));
            current = next;
        }
        isNew = true;
        changed = true;
        return kErrorSuccess;
    });
    if (status != kErrorSuccess)
        return status;
    // The outputs are set on success alone. The new path is complete before it is assigned, so
    // result may be the key the call is made on.
    result.root_ = root_;
    result.path_ = JoinKeyPath(path_, names);
    result.open_ = true;
    if (created != nullptr)
        *created = isNew;
    return kErrorSuccess;
}

uint32_t RegKey::Open(std::string_view subKey, RegKey& result) const {
    std::vector<std::string> names;
    if (uint32_t status = SplitKeyPath(subKey, names); status != kErrorSuccess)
        return status;
    uint32_t status = WithKey(*this, false, [&](Node&, Node& node, bool&) -> uint32_t {
        // A missing subkey gives kErrorFileNotFound, while a missing base key has already been
        // reported by WithKey as kErrorKeyDeleted. An empty subKey opens a second handle to the
        // same key.
        return Find(node, names) != nullptr ? kErrorSuccess : kErrorFileNotFound;
    });
    if (status != kErrorSuccess)
        return status;
    result.root_ = root_;
    result.path_ = JoinKeyPath(path_, names);
    result.open_ = true;
    return kErrorSuccess;
}

bool RegKey::IsVolatile() const {
    bool isVolatile = false;
    // The status is dropped, so a closed or deleted key also answers false.
    WithKey(*this, false, [&](Node&, Node& node, bool&) -> uint32_t {
        isVolatile = node.isVolatile;
        return kErrorSuccess;
    });
    return isVolatile;
}

uint32_t RegKey::EnumKey(uint32_t index, std::string& name) const {
    return WithKey(*this, false, [&](Node&, Node& node, bool&) -> uint32_t {
        if (index >= node.children.size())
            return kErrorNoMoreItems;
        auto it = node.children.begin();
        // Indexes follow the sorted names and are counted anew on each call. After subkey 0 is
        // deleted, the former subkey 1 has index 0, so a loop that deletes must not advance its
        // index.
        std::advance(it, index);
        name = it->second->name;
        return kErrorSuccess;
    });
}

uint32_t RegKey::EnumValue(uint32_t index, std::string& name, uint32_t* type) const {
    return WithKey(*this, false, [&](Node&, Node& node, bool&) -> uint32_t {
        if (index >= node.values.size())
            return kErrorNoMoreItems;
        // Values come in the order they were added, which the store file preserves.
        name = node.values[index].name;
        if (type != nullptr)
            *type = node.values[index].type;
        return kErrorSuccess;
    });
}

uint32_t RegKey::SubKeyCount(uint32_t& count) const {
    return WithKey(*this, false, [&](Node&, Node& node, bool&) -> uint32_t {
        count = static_cast<uint32_t>(node.children.size());
        return kErrorSuccess;
    });
}

uint32_t RegKey::QueryValue(std::string_view name, uint32_t& type, std::vector<uint8_t>& data) const {
    return WithKey(*this, false, [&](Node&, Node& node, bool&) -> uint32_t {
        const Value* value = node.FindValue(name);
        if (value == nullptr)
            return kErrorFileNotFound;
        // Type and data are copied while the locks are held; on failure both outputs keep what
        // they had.
        type = value->type;
        data = value->data;
        return kErrorSuccess;
    });
}

uint32_t RegKey::QueryString(std::string_view name, std::string& value, uint32_t* type) const {
    uint32_t valueType = kRegNone;
    std::vector<uint8_t> data;
    if (uint32_t status = QueryValue(name, valueType, data); status != kErrorSuccess)
        return status;
    if (valueType != kRegSz && valueType != kRegExpandSz)
        return kErrorUnsupportedType;
    // The string ends at the first zero byte, or at the end of the data when there is none: the
    // bytes "ab", 0, "cd" give "ab".
    auto end = std::find(data.begin(), data.end(), uint8_t{0});
    value.assign(data.begin(), end);
    if (type != nullptr)
        *type = valueType;
    return kErrorSuccess;
}

uint32_t RegKey::QueryDword(std::string_view name, uint32_t& value) const {
    uint32_t valueType = kRegNone;
    std::vector<uint8_t> data;
    if (uint32_t status = QueryValue(name, valueType, data); status != kErrorSuccess)
        return status;
    if (valueType != kRegDword)
        return kErrorUnsupportedType;
    // The type alone does not fix the size, because SetValue accepts any length for any type. The
    // check keeps the copy below within the data.
    if (data.size() != sizeof value)
        return kErrorInvalidData;
    std::memcpy(&value, data.data(), sizeof value);
    return kErrorSuccess;
}

uint32_t RegKey::SetValue(std::string_view name, uint32_t type, const void* data, size_t size) const {
    // A null pointer is accepted with size 0 and stores a value without data. An empty name is not
    // refused either.
    if (name.size() > kMaxValueNameLength || (data == nullptr && size != 0))
        return kErrorInvalidParameter;
    return WithKey(*this, true, [&](Node&, Node& node, bool& changed) -> uint32_t {
        const auto* bytes = static_cast<const uint8_t*>(data);
        Value* value = node.FindValue(name);
        if (value == nullptr) {
            node.values.push_back(Value{std::string(name), type, {}});
            // Fetched after the insertion, which may have moved the vector's elements. An existing
            // value keeps the spelling of its name and its position.
            value = &node.values.back();
        }
        value->type = type;
        value->data.assign(bytes, bytes + size);
        changed = true;
        return kErrorSuccess;
    });
}

uint32_t RegKey::SetString(std::string_view name, std::string_view value, uint32_t type) const {
    if (type != kRegSz && type != kRegExpandSz)
        return kErrorInvalidParameter;
    // A string_view need not end in a zero byte; the copy does, and it is stored along: "abc"
    // takes 4 bytes.
    std::string data(value);
    return SetValue(name, type, data.c_str(), data.size() + 1);
}

uint32_t RegKey::SetDword(std::string_view name, uint32_t value) const {
    return SetValue(name, kRegDword, &value, sizeof value);
}

uint32_t RegKey::DeleteValue(std::string_view name) const {
    return WithKey(*this, true, [&](Node&, Node& node, bool& changed) -> uint32_t {
        Value* value = node.FindValue(name);
        if (value == nullptr)
            return kErrorFileNotFound;
        // The distance from the start of the array is the index to erase. Later values move up by
        // one, which shifts their EnumValue indexes.
        node.values.erase(node.values.begin() + (value - node.values.data()));
        changed = true;
        return kErrorSuccess;
    });
}

namespace {

// Removes the key at names below node; refuses a key with subkeys unless withSubKeys.
uint32_t RemoveKey(Node& node, const std::vector<std::string>& names, bool withSubKeys, bool& changed) {
    // With no names the target would be node itself, whose parent cannot be reached from here.
    if (names.empty())
        return kErrorInvalidParameter;
    std::vector<std::string> parentNames(names.begin(), names.end() - 1);
    Node* parent = Find(node, parentNames);
    if (parent == nullptr)
        return kErrorFileNotFound;
    auto it = parent->children.find(names.back());
    if (it == parent->children.end())
        return kErrorFileNotFound;
    if (!withSubKeys && !it->second->children.empty())
        return kErrorAccessDenied;
    // Takes the whole subtree along, persistent and volatile keys alike.
    parent->children.erase(it);
    changed = true;
    return kErrorSuccess;
}

} // namespace

uint32_t RegKey::DeleteKey(std::string_view subKey) const {
    std::vector<std::string> names;
    if (uint32_t status = SplitKeyPath(subKey, names); status != kErrorSuccess)
        return status;
    return WithKey(*this, true,
                   [&](Node&, Node& node, bool& changed) -> uint32_t { return RemoveKey(node, names, false, changed); });
}

uint32_t RegKey::DeleteTree(std::string_view subKey) const {
    std::vector<std::string> names;
    if (uint32_t status = SplitKeyPath(subKey, names); status != kErrorSuccess)
        return status;
    return WithKey(*this, true, [&](Node&, Node& node, bool& changed) -> uint32_t {
        // With a subkey named, that key goes too. With an empty path the key itself stays and
        // loses its subkeys and values, and an already empty key causes no write.
        if (!names.empty())
            return RemoveKey(node, names, true, changed);
        changed = !node.children.empty() || !node.values.empty();
        node.children.clear();
        node.values.clear();
        return kErrorSuccess;
    });
}

bool RewriteStoreText(std::string_view text, std::string& rewritten) {
    // Works on a tree of its own, without locks or files. The result has its keys sorted and
    // repeated lines merged, and rewritten is left alone when the text is malformed.
    Node root;
    if (!ParsePart(std::string(text), root, false))
        return false;
    std::ostringstream out;
    out << "qxreg 1\n";
    WriteTree(out, root, false);
    rewritten = out.str();
    return true;
}

std::string ExpandEnvironmentStrings(std::string_view text) {
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        size_t open = text.find('%', i);
        if (open == std::string_view::npos) {
            out.append(text.substr(i));
            break;
        }
        out.append(text.substr(i, open - i));
        size_t close = text.find('%', open + 1);
        if (close == std::string_view::npos) {
            out.append(text.substr(open));
            break;
        }
        // "%%" has an empty name and is kept as it stands. An inserted value is not searched for
        // further variables.
        std::string name(text.substr(open + 1, close - open - 1));
        const char* value = name.empty() ? nullptr : std::getenv(name.c_str());
        if (value != nullptr)
            out.append(value);
        else
            out.append(text.substr(open, close - open + 1)); // not a variable: "%NAME%" stands as it is
        // The closing '%' is used up even when the name is unknown. In "%A%B%" with A unset, "%A%"
        // is copied, and the last '%' then has no partner, so B is not looked up.
        i = close + 1;
    }
    return out;
}

void RestartPlatform() {
    for (RegRoot root : {RegRoot::CurrentUser, RegRoot::LocalMachine}) {
        // Each transaction ends with its turn of the loop; both need the same mutex, so they
        // cannot overlap.
        Transaction transaction(root, true);
        transaction.DropVolatilePart();
    }
}

} // namespace qxos
