#pragma once

// The system's one container: a singly linked list of pointers with a built-in cursor. Each node records
// whether the list owns its item; an owned item is deleted with its node.
template <typename T>
class PtrList {
public:
    struct Node {
        T* item;
        Node* next;
        bool owned;
    };

    PtrList() = default;
    ~PtrList() { ClearOwned(); }
    PtrList(const PtrList&) = delete;
    PtrList& operator=(const PtrList&) = delete;

    void Init() {
        head_ = tail_ = cursor_ = nullptr;
        count_ = 0;
    }

    void Append(T* item, bool owned) {
        Node* node = new Node{item, nullptr, owned};
        if (tail_ == nullptr) {
            head_ = tail_ = cursor_ = node;
        } else {
            tail_->next = node;
            tail_ = node;
        }
        ++count_;
    }

    bool PushFront(T* item, bool owned) {
        if (item == nullptr) {
            return false;
        }
        Node* node = new Node{item, head_, owned};
        if (head_ == nullptr) {
            tail_ = cursor_ = node;
        }
        head_ = node;
        ++count_;
        return true;
    }

    // Unlinks the first node holding exactly this pointer. With destroy false the list gives up ownership
    // first, so the item outlives its node. The cursor moves on when its node goes.
    bool Remove(T* item, bool destroy) {
        if (item == nullptr) {
            return false;
        }
        Node* previous = nullptr;
        Node* node = head_;
        while (node != nullptr && node->item != item) {
            previous = node;
            node = node->next;
        }
        if (node == nullptr) {
            return false;
        }
        if (cursor_ == node) {
            cursor_ = node->next;
        }
        if (previous == nullptr) {
            head_ = node->next;
        } else {
            previous->next = node->next;
        }
        if (tail_ == node) {
            tail_ = previous;
        }
        --count_;
        if (!destroy) {
            node->owned = false;
        }
        if (node->owned) {
            delete node->item;
        }
        delete node;
        return true;
    }

    // Takes the head's item out of the list; it is the caller's from then on. Null when empty.
    T* PopFront() {
        cursor_ = head_;
        if (head_ == nullptr) {
            return nullptr;
        }
        T* item = head_->item;
        head_->owned = false;
        Remove(item, false);
        return item;
    }

    void ClearOwned() {
        Node* node = head_;
        while (node != nullptr) {
            Node* next = node->next;
            if (node->owned) {
                delete node->item;
            }
            delete node;
            node = next;
        }
        Init();
    }

    // Same as ClearOwned; kept for the callers whose items need no destructor.
    void Clear() { ClearOwned(); }

    T* First() {
        cursor_ = head_;
        return cursor_ ? cursor_->item : nullptr;
    }

    T* Next() {
        if (cursor_ != nullptr) {
            cursor_ = cursor_->next;
        }
        return cursor_ ? cursor_->item : nullptr;
    }

    T* Current() const { return cursor_ ? cursor_->item : nullptr; }
    Node* Head() const { return head_; }
    Node* Tail() const { return tail_; }
    int Count() const { return count_; }

    // Merge sort of the nodes by a float key of the items: the left head goes first only when its key is
    // strictly smaller, so equal keys take the right one first (the order is not stable).
    template <typename KeyFn>
    void SortByTime(KeyFn key) {
        head_ = SortChain(head_, count_, key);
        tail_ = head_;
        while (tail_ != nullptr && tail_->next != nullptr) {
            tail_ = tail_->next;
        }
        cursor_ = head_;
    }

private:
    template <typename KeyFn>
    static Node* SortChain(Node* chain, int count, KeyFn& key) {
        if (count < 2) {
            return chain;
        }
        const int leftCount = count / 2;
        Node* lastLeft = chain;
        for (int i = 1; i < leftCount; ++i) {
            lastLeft = lastLeft->next;
        }
        Node* right = lastLeft->next;
        lastLeft->next = nullptr;
        Node* left = SortChain(chain, leftCount, key);
        right = SortChain(right, count - leftCount, key);

        Node merged{nullptr, nullptr, false};
        Node* out = &merged;
        while (left != nullptr && right != nullptr) {
            if (key(left->item) < key(right->item)) {
                out->next = left;
                left = left->next;
            } else {
                out->next = right;
                right = right->next;
            }
            out = out->next;
        }
        out->next = left ? left : right;
        return merged.next;
    }

    Node* head_ = nullptr;
    Node* tail_ = nullptr;
    Node* cursor_ = nullptr;
    int count_ = 0;
};
