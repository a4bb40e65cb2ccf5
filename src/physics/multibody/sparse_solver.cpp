#include "physics/multibody/sparse_solver.h"

bool MatchesRunLengths(const double* const* rows, int n, const int16_t* runs, int runCount) {
    int run = 0;
    bool nonZero = true;
    int length = 0;
    for (int i = 0; i < n; ++i) {
        for (int j = i + 1; j < n; ++j) {
            const bool isNonZero = rows[i][j] != 0.0;
            if (isNonZero != nonZero) {
                // A run ends: it must be as long as the table says.
                if (run >= runCount || length != runs[run]) {
                    return false;
                }
                ++run;
                nonZero = isNonZero;
                length = 0;
            }
            ++length;
        }
    }
    // The last run, which ends with the triangle.
    return run == runCount - 1 && length == runs[run];
}
