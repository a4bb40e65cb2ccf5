/*
 * Solves symmetric linear systems that share one pattern of non-zeros, working that pattern out
 * once. Setup eliminates on the pattern alone and records which earlier columns contribute to each
 * element; Solve repeats the elimination on real values by following those lists, so it tests no
 * element for zero. Setup must succeed before Solve, and with the same n. Columns point into the
 * records and records into the index bytes, so these arrays are built and dropped together.
 */
#include "physics/multibody/general_solver.h"

#include <cstddef>
#include <vector>

#include "core/check.h"

namespace {

// A record while the lists are built: its list is a range of the index array, turned into a pointer once
// the array has its final size.
struct PendingRecord {
    int row;
    size_t first;
    size_t count;
};

} // namespace

int GeneralSolver::Setup(double** rows, double* rhs, int n) {
    Free();
    if (n < 0 || n > kMaxRows) {
        return -1;
    }
    for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
            // Only zero or non-zero matters from here on; the caller's values are lost and must be
            // written again before Solve.
            if (rows[i][j] != 0.0) {
                rows[i][j] = 1.0;
            }
        }
        rhs[i] = 1.0;
    }

    std::vector<uint8_t> indices;
    std::vector<PendingRecord> pending;
    std::vector<size_t> columnStart;
    bool tooLong = false;
    const auto addRecord = [&](int row, size_t first) {
        const size_t count = indices.size() - first;
        tooLong = tooLong || count > static_cast<size_t>(kMaxListLength);
        pending.push_back({row, first, count});
    };

    // Symbolic elimination in column order. Element (k, i) of the upper triangle, k < i, was mirrored from
    // (i, k) when column k was done.
    for (int i = 0; i < n; ++i) {
        columnStart.push_back(pending.size());
        for (int j = i; j < n; ++j) {
            const size_t first = indices.size();
            for (int k = 0; k < i; ++k) {
                // With row 0 coupled to rows 1 and 2 but those two not to each other, column 1
                // finds k = 0 for j = 2, lists it and marks rows[2][1] as fill-in.
                if (rows[j][k] != 0.0 && rows[k][i] != 0.0) {
                    indices.push_back(static_cast<uint8_t>(k));
                }
            }
            if (rows[j][i] == 0.0 && indices.size() > first) {
                rows[j][i] = 2.0; // fill-in
            }
            if (j == i && rows[i][i] == 0.0) {
                rows[i][i] = 1.0; // every row has its pivot, whatever the structure says
            }
            // An element still zero here has added no indices, so skipping it leaves no stray
            // entries.
            if (rows[j][i] == 0.0) {
                continue;
            }
            // Fill-in is mirrored too: later columns test it as rows[k][i], and the back lists
            // read it right of the diagonal.
            rows[i][j] = rows[j][i];
            addRecord(j, first);
        }
    }
    // Forward substitution: per row, the non-zero columns left of the diagonal.
    columnStart.push_back(pending.size());
    for (int i = 0; i < n; ++i) {
        const size_t first = indices.size();
        for (int k = 0; k < i; ++k) {
            if (rows[i][k] != 0.0) {
                indices.push_back(static_cast<uint8_t>(k));
            }
        }
        addRecord(i, first);
    }
    // Back substitution: per row, the non-zero columns right of the diagonal.
    const size_t backStart = pending.size();
    for (int i = 0; i < n; ++i) {
        const size_t first = indices.size();
        for (int k = i + 1; k < n; ++k) {
            if (rows[i][k] != 0.0) {
                indices.push_back(static_cast<uint8_t>(k));
            }
        }
        addRecord(i, first);
    }
    if (tooLong) {
        return -1;
    }

    n_ = n;
    indexCount_ = static_cast<int>(indices.size());
    indices_ = std::make_unique<uint8_t[]>(indices.size() + 1);
    for (size_t i = 0; i < indices.size(); ++i) {
        indices_[i] = indices[i];
    }
    const size_t recordCount = backStart;
    records_ = std::make_unique<Record[]>(recordCount + 1);
    backLists_ = std::make_unique<Record[]>(static_cast<size_t>(n) + 1);
    const auto finish = [&](const PendingRecord& p) {
        Record record;
        record.row = static_cast<uint8_t>(p.row);
        record.count = static_cast<uint8_t>(p.count);
        record.list = indices_.get() + p.first;
        return record;
    };
    for (size_t r = 0; r < recordCount; ++r) {
        records_[r] = finish(pending[r]);
    }
    for (int i = 0; i < n; ++i) {
        backLists_[static_cast<size_t>(i)] = finish(pending[backStart + static_cast<size_t>(i)]);
    }
    columns_ = std::make_unique<Column[]>(static_cast<size_t>(n) + 1);
    for (int i = 0; i <= n; ++i) {
        const size_t start = columnStart[static_cast<size_t>(i)];
        // Descriptor n spans the forward lists, from the end of the last column's records to
        // backStart.
        const size_t end = i < n ? columnStart[static_cast<size_t>(i) + 1] : backStart;
        columns_[static_cast<size_t>(i)].count = static_cast<int32_t>(end - start);
        columns_[static_cast<size_t>(i)].records = records_.get() + start;
    }
    return 0;
}

// Reads the lower triangle and diagonal as input. Fill-in places must hold zero beforehand, since
// products are subtracted from whatever is there, and the matrix must be refilled before the next
// solve.
void GeneralSolver::Solve(double** rows, double* rhs, int n) const {
    VARONDA_ASSERT(columns_ != nullptr && n == n_, "solve of a structure other than the one set up");
    if (columns_ == nullptr || n != n_) {
        return;
    }
    const Record* forward = columns_[static_cast<size_t>(n)].records;
    for (int i = 0; i < n; ++i) {
        const Column& column = columns_[static_cast<size_t>(i)];
        double* const rowI = rows[i];
        const Record& diagonal = column.records[0];
        for (int e = 0; e < diagonal.count; ++e) {
            const int k = diagonal.list[e];
            rowI[i] -= rows[k][i] * rowI[k];
        }
        // Rows are never exchanged, so the matrix itself must provide a non-zero pivot here.
        const double d = 1.0 / rowI[i];
        for (int r = 1; r < column.count; ++r) {
            const Record& record = column.records[r];
            double* const rowJ = rows[record.row];
            for (int e = 0; e < record.count; ++e) {
                const int k = record.list[e];
                rowJ[i] -= rows[k][i] * rowJ[k];
            }
            // The upper triangle gets the factor divided by the pivot, while rowJ[i] stays
            // undivided; each later product needs one of each.
            rowI[record.row] = d * rowJ[i];
        }
        const Record& forwardRow = forward[i];
        for (int e = 0; e < forwardRow.count; ++e) {
            const int k = forwardRow.list[e];
            rhs[i] -= rowI[k] * rhs[k];
        }
        rhs[i] = d * rhs[i];
    }
    // The last row has nothing to its right. For rows {4, 2}, {2, 3} and rhs {8, 7}, the forward
    // pass leaves {2, 1.5}, and row 0 becomes 2 - 0.5 * 1.5 = 1.25.
    for (int i = n - 2; i >= 0; --i) {
        const Record& back = backLists_[static_cast<size_t>(i)];
        const double* const rowI = rows[i];
        for (int e = 0; e < back.count; ++e) {
            const int k = back.list[e];
            rhs[i] -= rowI[k] * rhs[k];
        }
    }
}

void GeneralSolver::Free() {
    columns_.reset();
    backLists_.reset();
    records_.reset();
    indices_.reset();
    n_ = 0;
    indexCount_ = 0;
}
