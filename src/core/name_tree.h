#pragma once

#include "core/ptr_list.h"
#include "core/text_buffer.h"

class TextFile;
class NameTree;

// One definition in a NameTree. A child list (or a top-level bucket) holds one node per distinct name, in
// order of first appearance; later definitions of the same name hang off that first node's same-name chain
// and are not siblings. Nodes are made and freed only by their NameTree, which owns every node it holds.
class NameTreeNode {
public:
    NameTreeNode(const NameTreeNode&) = delete;
    NameTreeNode& operator=(const NameTreeNode&) = delete;

    const char* GetName() const { return name_.Text(); }
    // "" when the entry had no value.
    const char* GetValue() const { return value_.Text(); }
    // The first child definition of the name (letters a-z compared without regard to case); null for a
    // null name or when there is none.
    NameTreeNode* FindChild(const char* name) const;
    // The n-th node of the child list counting from 0, or null.
    NameTreeNode* Child(int n) const;
    // Nodes in the child list: each distinct name counts once.
    int ChildCount() const;
    NameTreeNode* NextSibling() const { return nextSibling_; }
    NameTreeNode* NextSameName() const { return nextSameName_; }
    NameTreeNode* Parent() const { return parent_; }
    int FileIndex() const { return fileIndex_; }

private:
    friend class NameTree;

    NameTreeNode() = default;
    ~NameTreeNode() = default;

    NameTreeNode* parent_ = nullptr;
    NameTreeNode* nextSibling_ = nullptr;
    NameTreeNode* firstChild_ = nullptr;
    NameTreeNode* nextSameName_ = nullptr;
    TextBuffer name_;
    TextBuffer value_;
    int fileIndex_ = -1;
    NameTreeNode* prevSibling_ = nullptr;
    NameTreeNode* prevSameName_ = nullptr;
};

// A file registered with a tree: its escaped name as it was opened and the index its entries carry.
struct NameTreeFileEntry {
    TextBuffer name;
    int index = 0;
};

// The hierarchical text database: named entries with an optional value and nested children, read from
// node-tree text files, found by name. Top-level entries are spread over kBucketCount lists by Hash.
// Lookups return the first (oldest) definition of a name; later definitions follow it via NextSameName.
class NameTree {
public:
    static constexpr int kBucketCount = 9;
    // Longest physical line read; the rest of a longer line is skipped (see ParseBlock).
    static constexpr int kMaxLine = 511;
    // Longest name and longest value kept by TrimEntryText.
    static constexpr int kMaxEntryText = 255;
    // Blocks nested deeper than this are parsed flat into the deepest allowed block, so a hostile file of
    // endless "{" lines cannot exhaust the stack.
    static constexpr int kMaxDepth = 256;

    NameTree();
    ~NameTree();
    NameTree(const NameTree&) = delete;
    NameTree& operator=(const NameTree&) = delete;

    // Reads a node-tree file (plain or gzip) into the tree under parent (null: top level). True when at
    // least one line was read; false, with the tree unchanged, when the file does not open or is damaged (a
    // compressed file cut short or corrupt).
    bool LoadFile(const char* fileName, NameTreeNode* parent);
    // Parses lines of an open file until its end or a closing "}" line; true when any line was read.
    bool ParseBlock(TextFile& file, NameTreeNode* parent);

    // Adds one definition; value and file name may be null. Null when the name is null. At top level the
    // node's file index is FileIndex(fileName); under a parent it inherits the parent's.
    NameTreeNode* Add(const char* name, const char* value, const char* fileName, NameTreeNode* parent);
    // The first top-level definition of the name, or null.
    NameTreeNode* Find(const char* name) const;
    // The value of Find's node ("" when it has none); null when the name is absent.
    const char* GetValue(const char* name) const;
    // First node of the bucket's list with this name (no case); bucket -1 computes it from the name.
    NameTreeNode* FindInBucket(const char* name, int bucket) const;
    // -1 for null, 0 for an empty name, otherwise a bucket in 0..8 (see the .cpp for the formula).
    static int Hash(const char* name);

    // Registers the open file's (escaped) name with the next file index; 0 when it was already
    // registered, 1 when it was added.
    int AddFileName(const TextFile& file);
    // The index of a registered file name (compared escaped, without regard to case); an unregistered
    // name is registered first; null gives -1.
    int FileIndex(const char* fileName);
    // Removes every top-level definition (with its children) that came from the file; true when anything
    // was removed. The file stays registered.
    bool RemoveFile(const char* fileName);
    // Unlinks exactly this definition and frees it with its children; a later definition of the same name
    // takes the place of a removed first one. The node must belong to this tree.
    void RemoveNode(NameTreeNode* node);

    // Frees every node and the file list; the next file index is kept.
    void Clear();
    // Frees every node; the file list is kept.
    void ClearBuckets();

    // Drops leading characters with codes 0 to 32, cuts at the first "//", drops trailing characters with
    // codes 0 to 32, and keeps at most outSize - 1 characters. Null text gives "".
    static void TrimEntryText(const char* text, char* out, int outSize);

    int NextFileIndex() const { return nextFileIndex_; }
    int FileCount() const { return files_.Count(); }

private:
    bool ParseBlockAt(TextFile& file, NameTreeNode* parent, int depth);
    NameTreeNode*& ListHead(NameTreeNode* parent, const char* name);
    static void FreeNodes(NameTreeNode* first);

    NameTreeNode* buckets_[kBucketCount] = {};
    PtrList<NameTreeFileEntry> files_;
    int nextFileIndex_ = 0;
};
