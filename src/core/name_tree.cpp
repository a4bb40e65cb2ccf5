#include "core/name_tree.h"

#include <cstring>
#include <initializer_list>

#include "core/text_file.h"

namespace {

// Only a to z fold, for comparisons and for Hash alike: a locale-aware fold of bytes above 127 could call
// two names equal that Hash puts into different buckets.
unsigned char UpperNodeChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<unsigned char>(c - 32) : c;
}

bool EqualNodeNames(const char* a, const char* b) {
    const auto* x = reinterpret_cast<const unsigned char*>(a);
    const auto* y = reinterpret_cast<const unsigned char*>(b);
    while (*x != 0 && UpperNodeChar(*x) == UpperNodeChar(*y)) {
        ++x;
        ++y;
    }
    return UpperNodeChar(*x) == UpperNodeChar(*y);
}

bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= 32;
}

// The buffer is cleared before each read, so a line feed found in it belongs to this read even when the
// line holds zero bytes. Without one the read either filled the buffer or met the end of the file.
bool ReadLine(TextFile& file, char* buffer, int size) {
    std::memset(buffer, 0, static_cast<size_t>(size));
    return file.GetLine(buffer, size) != nullptr;
}

bool EndsLine(const char* buffer, int size) {
    return std::memchr(buffer, '\n', static_cast<size_t>(size - 1)) != nullptr;
}

// Reads and drops what is left of an over-long physical line, up to and including its line feed.
void SkipRestOfLine(TextFile& file) {
    char scrap[128];
    while (ReadLine(file, scrap, sizeof scrap) && !EndsLine(scrap, sizeof scrap)) {
    }
}

constexpr int kEscapedNameSize = 1024;

} // namespace

NameTreeNode* NameTreeNode::FindChild(const char* name) const {
    if (name == nullptr) {
        return nullptr;
    }
    for (NameTreeNode* child = firstChild_; child != nullptr; child = child->nextSibling_) {
        if (EqualNodeNames(child->name_.Text(), name)) {
            return child;
        }
    }
    return nullptr;
}

NameTreeNode* NameTreeNode::Child(int n) const {
    if (n < 0) {
        return nullptr;
    }
    NameTreeNode* child = firstChild_;
    while (child != nullptr && n > 0) {
        child = child->nextSibling_;
        --n;
    }
    return child;
}

int NameTreeNode::ChildCount() const {
    int count = 0;
    for (const NameTreeNode* child = firstChild_; child != nullptr; child = child->nextSibling_) {
        ++count;
    }
    return count;
}

NameTree::NameTree() {
    files_.Init();
}

NameTree::~NameTree() {
    Clear();
}

bool NameTree::LoadFile(const char* fileName, NameTreeNode* parent) {
    if (fileName == nullptr) {
        return false;
    }
    TextFile file;
    // A damaged file (a compressed one cut short) adds nothing rather than the entries before the damage.
    if (!file.OpenRead(fileName, 1) || !file.ReadsWhole()) {
        return false;
    }
    AddFileName(file);
    const bool anyLine = ParseBlock(file, parent);
    file.Close();
    return anyLine;
}

bool NameTree::ParseBlock(TextFile& file, NameTreeNode* parent) {
    return ParseBlockAt(file, parent, 0);
}

// A physical line longer than kMaxLine characters keeps its first kMaxLine characters; the rest of it is
// skipped rather than read as further lines, which would turn the tail of a value into entries of its own.
bool NameTree::ParseBlockAt(TextFile& file, NameTreeNode* parent, int depth) {
    char line[kMaxLine + 1];
    bool anyLine = false;
    // A "{" before any entry of a block nests under the block's own parent; at top level that is null,
    // so such a block's entries land at top level.
    NameTreeNode* lastAdded = parent;
    // "{" lines met beyond kMaxDepth: their blocks are read flat into this one, and their "}" lines only
    // close them again.
    int flatBlocks = 0;
    while (ReadLine(file, line, sizeof line)) {
        anyLine = true;
        if (!EndsLine(line, sizeof line)) {
            SkipRestOfLine(file);
        }
        TrimEntryText(line, line, sizeof line);
        if (line[0] == '\0') {
            continue;
        }
        if (line[0] == '{') {
            if (depth < kMaxDepth) {
                ParseBlockAt(file, lastAdded, depth + 1);
            } else {
                ++flatBlocks;
            }
            continue;
        }
        if (line[0] == '}') {
            if (flatBlocks > 0) {
                --flatBlocks;
                continue;
            }
            return true;
        }
        const char* value = nullptr;
        if (char* equals = std::strchr(line, '=')) {
            *equals = '\0';
            value = equals + 1;
        }
        if (NameTreeNode* node = Add(line, value, file.Name(), parent)) {
            lastAdded = node;
        }
    }
    return anyLine;
}

NameTreeNode* NameTree::Add(const char* name, const char* value, const char* fileName, NameTreeNode* parent) {
    if (name == nullptr) {
        return nullptr;
    }
    char trimmedName[kMaxEntryText + 1];
    char trimmedValue[kMaxEntryText + 1];
    TrimEntryText(name, trimmedName, sizeof trimmedName);
    TrimEntryText(value, trimmedValue, sizeof trimmedValue);
    const int bucket = Hash(trimmedName);
    if (bucket < 0) {
        return nullptr;
    }

    NameTreeNode* node = new NameTreeNode;
    node->parent_ = parent;
    node->fileIndex_ = parent != nullptr ? parent->fileIndex_ : FileIndex(fileName);
    node->name_.Assign(trimmedName);
    if (trimmedValue[0] != '\0') {
        node->value_.Assign(trimmedValue);
    }

    NameTreeNode* first =
        parent != nullptr ? parent->FindChild(trimmedName) : FindInBucket(trimmedName, bucket);
    if (first != nullptr) {
        NameTreeNode* last = first;
        while (last->nextSameName_ != nullptr) {
            last = last->nextSameName_;
        }
        last->nextSameName_ = node;
        node->prevSameName_ = last;
        return node;
    }
    NameTreeNode*& head = parent != nullptr ? parent->firstChild_ : buckets_[bucket];
    if (head == nullptr) {
        head = node;
        return node;
    }
    NameTreeNode* last = head;
    while (last->nextSibling_ != nullptr) {
        last = last->nextSibling_;
    }
    last->nextSibling_ = node;
    node->prevSibling_ = last;
    return node;
}

NameTreeNode* NameTree::Find(const char* name) const {
    return FindInBucket(name, -1);
}

const char* NameTree::GetValue(const char* name) const {
    const NameTreeNode* node = Find(name);
    return node != nullptr ? node->GetValue() : nullptr;
}

NameTreeNode* NameTree::FindInBucket(const char* name, int bucket) const {
    if (name == nullptr) {
        return nullptr;
    }
    if (bucket == -1) {
        bucket = Hash(name);
    }
    if (bucket < 0 || bucket >= kBucketCount) {
        return nullptr;
    }
    for (NameTreeNode* node = buckets_[bucket]; node != nullptr; node = node->nextSibling_) {
        if (EqualNodeNames(node->name_.Text(), name)) {
            return node;
        }
    }
    return nullptr;
}

// With u the upper-case form of a byte taken as unsigned and n the length:
// (u(name[0]) + 11 u(name[n / 6]) + 945 u(name[n / 2]) + 10097 u(name[n - 1])) mod 9.
int NameTree::Hash(const char* name) {
    if (name == nullptr) {
        return -1;
    }
    const size_t n = std::strlen(name);
    if (n == 0) {
        return 0;
    }
    const auto* u = reinterpret_cast<const unsigned char*>(name);
    const long sum = UpperNodeChar(u[0]) + 11L * UpperNodeChar(u[n / 6]) + 945L * UpperNodeChar(u[n / 2]) +
                     10097L * UpperNodeChar(u[n - 1]);
    return static_cast<int>(sum % kBucketCount);
}

int NameTree::AddFileName(const TextFile& file) {
    for (auto* link = files_.Head(); link != nullptr; link = link->next) {
        if (EqualNodeNames(link->item->name.Text(), file.Name())) {
            return 0;
        }
    }
    auto* entry = new NameTreeFileEntry;
    entry->name.Assign(file.Name());
    entry->index = nextFileIndex_++;
    files_.Append(entry, true);
    return 1;
}

// Registered names are the escaped names files were opened under. The given name is escaped the same way
// before comparing; escaping an escaped name changes nothing, so callers may pass either form.
int NameTree::FileIndex(const char* fileName) {
    if (fileName == nullptr) {
        return -1;
    }
    char escaped[kEscapedNameSize];
    EscapeFileName(fileName, escaped, sizeof escaped);
    for (auto* link = files_.Head(); link != nullptr; link = link->next) {
        if (EqualNodeNames(link->item->name.Text(), escaped)) {
            return link->item->index;
        }
    }
    auto* entry = new NameTreeFileEntry;
    entry->name.Assign(escaped);
    entry->index = nextFileIndex_++;
    files_.Append(entry, true);
    return entry->index;
}

bool NameTree::RemoveFile(const char* fileName) {
    const int index = FileIndex(fileName);
    if (index < 0) {
        return false;
    }
    bool removed = false;
    for (NameTreeNode* bucketHead : buckets_) {
        NameTreeNode* node = bucketHead;
        while (node != nullptr) {
            NameTreeNode* later = node->nextSameName_;
            while (later != nullptr) {
                NameTreeNode* following = later->nextSameName_;
                if (later->fileIndex_ == index) {
                    RemoveNode(later);
                    removed = true;
                }
                later = following;
            }
            NameTreeNode* nextSibling = node->nextSibling_;
            if (node->fileIndex_ == index) {
                RemoveNode(node);
                removed = true;
            }
            node = nextSibling;
        }
    }
    return removed;
}

NameTreeNode*& NameTree::ListHead(NameTreeNode* parent, const char* name) {
    return parent != nullptr ? parent->firstChild_ : buckets_[Hash(name)];
}

void NameTree::RemoveNode(NameTreeNode* node) {
    if (node == nullptr) {
        return;
    }
    NameTreeNode* later = node->nextSameName_;
    if (node->prevSameName_ == nullptr) {
        // A first definition sits in the sibling list; its next definition, if any, takes its place there.
        NameTreeNode* replacement = later != nullptr ? later : node->nextSibling_;
        if (later != nullptr) {
            later->prevSameName_ = nullptr;
            later->prevSibling_ = node->prevSibling_;
            later->nextSibling_ = node->nextSibling_;
        }
        if (node->prevSibling_ != nullptr) {
            node->prevSibling_->nextSibling_ = replacement;
        } else {
            NameTreeNode*& head = ListHead(node->parent_, node->name_.Text());
            if (head == node) {
                head = replacement;
            }
        }
        if (node->nextSibling_ != nullptr) {
            node->nextSibling_->prevSibling_ = later != nullptr ? later : node->prevSibling_;
        }
    } else {
        node->prevSameName_->nextSameName_ = later;
        if (later != nullptr) {
            later->prevSameName_ = node->prevSameName_;
        }
    }
    node->nextSibling_ = nullptr;
    node->prevSibling_ = nullptr;
    node->nextSameName_ = nullptr;
    node->prevSameName_ = nullptr;
    FreeNodes(node);
}

// Frees first, every node after it in its sibling list and same-name chain, and all their children. Each
// node is reached by exactly one of the three links, so a worklist threaded through the parent pointers of
// the doomed nodes visits each once without recursion or allocation, however deep or long the tree is.
void NameTree::FreeNodes(NameTreeNode* first) {
    if (first == nullptr) {
        return;
    }
    first->parent_ = nullptr;
    NameTreeNode* pending = first;
    while (pending != nullptr) {
        NameTreeNode* node = pending;
        pending = node->parent_;
        for (NameTreeNode* linked : {node->firstChild_, node->nextSibling_, node->nextSameName_}) {
            if (linked != nullptr) {
                linked->parent_ = pending;
                pending = linked;
            }
        }
        delete node;
    }
}

void NameTree::Clear() {
    ClearBuckets();
    files_.ClearOwned();
}

void NameTree::ClearBuckets() {
    for (NameTreeNode*& head : buckets_) {
        FreeNodes(head);
        head = nullptr;
    }
}

void NameTree::TrimEntryText(const char* text, char* out, int outSize) {
    if (out == nullptr || outSize <= 0) {
        return;
    }
    if (text == nullptr) {
        out[0] = '\0';
        return;
    }
    while (*text != '\0' && IsBlank(*text)) {
        ++text;
    }
    const char* comment = std::strstr(text, "//");
    size_t length = comment != nullptr ? static_cast<size_t>(comment - text) : std::strlen(text);
    while (length > 0 && IsBlank(text[length - 1])) {
        --length;
    }
    if (length > static_cast<size_t>(outSize - 1)) {
        length = static_cast<size_t>(outSize - 1);
        while (length > 0 && IsBlank(text[length - 1])) {
            --length;
        }
    }
    std::memmove(out, text, length);
    out[length] = '\0';
}
