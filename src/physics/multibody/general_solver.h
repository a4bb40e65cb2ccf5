#pragma once

#include <cstdint>
#include <memory>

// Symmetric Gaussian elimination without pivoting (LDLᵀ) for any sparsity structure. Setup works out the
// fill-in once and lists, per column and per row, exactly which products the elimination needs; Solve walks
// those lists. Rows, counts and column numbers are bytes, so a structure has at most kMaxRows rows and a
// list at most kMaxListLength entries.
class GeneralSolver {
public:
    static constexpr int kMaxRows = 256;
    static constexpr int kMaxListLength = 255;

    // One row of the elimination of a column: the row and the columns k whose products it needs.
    struct Record {
        uint8_t row = 0;
        uint8_t count = 0;
        const uint8_t* list = nullptr;
    };
    struct Column {
        int32_t count = 0;
        Record* records = nullptr;
    };

    GeneralSolver() = default;
    ~GeneralSolver() = default;
    GeneralSolver(const GeneralSolver&) = delete;
    GeneralSolver& operator=(const GeneralSolver&) = delete;

    // Symbolic factorisation of the structure in rows (any non-zero element counts; the structure must be
    // symmetric). Overwrites the structural non-zeros with 1.0, fill-in with 2.0, and rhs with 1.0. Returns
    // 0, or -1 (and an empty solver) when n exceeds kMaxRows or a list would exceed kMaxListLength.
    int Setup(double** rows, double* rhs, int n);
    // Factorises the lower triangle and diagonal in place (the upper triangle receives the factors) and
    // replaces rhs by the solution.
    void Solve(double** rows, double* rhs, int n) const;
    void Free();

    bool Empty() const { return columns_ == nullptr; }
    // Entries the elimination lists hold (the diagonal and forward lists included); the work of one solve.
    int ListEntryCount() const { return indexCount_; }

private:
    int n_ = 0;
    // n + 1 descriptors: column i's records (its diagonal first, then the rows below it in increasing
    // order); descriptor n lists, for each row, its non-zero columns left of the diagonal.
    std::unique_ptr<Column[]> columns_;
    // Per row, its non-zero columns right of the diagonal.
    std::unique_ptr<Record[]> backLists_;
    std::unique_ptr<Record[]> records_;
    std::unique_ptr<uint8_t[]> indices_;
    int indexCount_ = 0;
};
