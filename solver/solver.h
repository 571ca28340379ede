// The per-call solver object. Every routine of the solver and of the analyses
// is a member of Solver; each concern defines its members in its own file
// (options.cpp, run_driver.cpp, ieee_cdf_reader.cpp, sparse_factor.cpp, ...).
// One object lives for exactly one call of fnSolvra and owns everything the
// run allocates, so a run ending through ErrorExit releases all of it.
#ifndef SOLVER_H
#define SOLVER_H

#include <fstream>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "solver_error.h"
#include "sparse_matrix.h"

class Solver {
public:
    Solver();
    virtual ~Solver();
    Solver(const Solver&) = delete;
    Solver& operator=(const Solver&) = delete;

    // ---- Entry, error exit and log (run_driver.cpp, error_exit.cpp) ------------
    // Runs one invocation; 1 when the analysis reached its output stage, else 0.
    int RunFromArguments(int argc, char** argv);
    // Ends the run: writes "Solvra: error: <reason>" once to the log stream and
    // unwinds to RunFromArguments, which returns 0. Never returns.
    [[noreturn]] void ErrorExit(const std::string& reason);
    // The run's log stream: standard error, or the -l file.
    std::ostream& Log();

    // ---- Options (options.cpp) ---------------------------------------------------
    // Access to the argument vector. Scanning starts at the second word; an option
    // word is "-" + letter + text; the first word with a letter wins.
    void SetArguments(int argc, char** argv);
    int HasOption(char letter) const;
    // Text after the letter (empty when nothing follows), null when absent.
    const char* OptionText(char letter) const;
    // Absent or unreadable: the default, unclamped; else the integer clamped to [lo, hi].
    int IntOption(char letter, int defaultValue, int lo, int hi) const;
    // Absent: *value keeps its preset. Present: read the real (an unreadable text keeps
    // the preset), then clamp: not at least lo (NaN included) becomes lo, above hi becomes hi.
    void DoubleOption(char letter, double* value, double lo, double hi) const;
    static int IsEmptyText(const char* text);
    // The k-th positional word (1-based) without a leading ">", or nothing.
    std::optional<std::string> PositionalArgument(int k) const;
    // Opens a file for reading; an empty name or a failed open ends the run with a reason.
    std::ifstream OpenInputFile(const std::string& name, const char* role);
    // Opens a file for writing. An empty name gives standard output (flushed, never
    // closed); a non-empty name that cannot be created ends the run with a reason.
    class OutputFile {
    public:
        std::ostream& stream() { return file ? *file : *standardOutput; }
        bool isStandardOutput() const { return !file; }
        void finish();  // flushes; closes an owned file
        ~OutputFile();
        OutputFile(OutputFile&&) noexcept = default;
        OutputFile& operator=(OutputFile&&) noexcept = default;
    private:
        friend class Solver;
        OutputFile() = default;
        std::unique_ptr<std::ofstream> file;
        std::ostream* standardOutput = nullptr;
    };
    OutputFile OpenOutputFile(const std::string& name, const char* role);

    // ---- Settings taken from the options (run_driver.cpp) ---------------------------
    double pivotThreshold = 0.01;  // relative pivot threshold of the factorization (-F)

    // ---- Network records, readers and completion ----------------------------------

    // ---- Equation layout ------------------------------------------------------------

    // ---- Sparse package (sparse_*.cpp) -----------------------------------------------
    // The calling order: (ClearMatrix when a new order is wanted) assemble with
    // AddToElement; SortElementLists; OrderAndFactor; SortElementLists; SolveFactored.
    // A kept order: zero every value, reassemble, RefactorMatrix (1 = clear and order
    // anew), SolveFactored.

    // A vector of n+1 items, all 0, with count n.
    static std::unique_ptr<IntVector> NewIntVector(int n);
    // Block bounds with the given ascending ends (ends[0] = 0 is added in front).
    static std::unique_ptr<BlockBounds> NewBlockBounds(const std::vector<int>& ends);
    // An element of `matrix` with exactly these contents (not linked into any list).
    // Exhausted memory ends the run.
    SparseElement* NewElement(SparseMatrix* matrix, int row, int column, double value,
                              SparseElement* nextInRow, SparseElement* nextInColumn);
    // Adds value into element (row, column) of equation/unknown numbers, mapped
    // through rowMap/columnMap (item 0 = the number itself); creates the element at
    // the head of both lists when absent. Frozen variables reduce to identity rows.
    void AddToElement(SparseMatrix* matrix, int row, int column, double value);
    // 1 when |x| < 1e-20 or x is NaN, else 0.
    static int IsNegligible(double x);
    // Frees every element, empties the heads of rows 1..order and zeroes the four
    // permutations, so that the next factorization orders anew.
    void ClearMatrix(SparseMatrix* matrix, IntVector* rowToStep, IntVector* columnToStep,
                     IntVector* stepToRow, IntVector* stepToColumn);
    // Chooses the pivot order while it eliminates and overwrites the matrix with its
    // factors in step numbering. Needs sorted row lists and zeroed permutations.
    // 0 = factored, 1 = no acceptable pivot (matrix left partly eliminated).
    int OrderAndFactor(SparseMatrix* matrix, double u, BlockBounds* rowBlocks,
                       BlockBounds* columnBlocks, IntVector* rowToStep, IntVector* columnToStep,
                       IntVector* stepToRow, IntVector* stepToColumn);
    // Rebuilds all column lists, then all row lists, from the elements' own fields.
    void SortElementLists(SparseMatrix* matrix);
    // Factors again in the kept order and fill pattern. 0 = refactored, 1 = a pivot
    // became negligible or the structure changed since the factorization.
    int RefactorMatrix(SparseMatrix* matrix);
    // Solves the factored system in place: x[1..n] right-hand side in equation
    // numbering on entry, solution in unknown numbering on return. Sets determinantSign.
    void SolveFactored(SparseMatrix* matrix, double* x, IntVector* stepToRow,
                       IntVector* columnToStep);
    // Transposes in place; the lists keep their order (sort before ordering).
    void TransposeMatrix(SparseMatrix* matrix);
    // The sign of det(A) of the last factored matrix: determinantSign times the
    // parities of the row and column permutations.
    int DeterminantSignWithPermutations(const IntVector* stepToRow,
                                        const IntVector* stepToColumn) const;

    // Steps of OrderAndFactor (sparse_factor.cpp, sparse_pivot.cpp).
    void AllocateFactorWork(SparseMatrix* matrix, double u);
    int FactorRowBlock(SparseMatrix* matrix, int first, int last, BlockBounds* columnBlocks,
                       IntVector* rowToStep, IntVector* columnToStep, IntVector* stepToRow,
                       IntVector* stepToColumn);
    void InitRowBlock(SparseMatrix* matrix, int first, int last, const IntVector* columnToStep,
                      IntVector* stepToRow, IntVector* stepToColumn);
    void PushRowInBucket(int row, int degree);
    void RemoveRowFromBucket(int row);
    int PopMinDegreeRow();
    int ChoosePivotColumn(SparseMatrix* matrix, int row, const IntVector* columnToStep);
    void EliminatePivot(SparseMatrix* matrix, int pivotRow, int pivotColumn, double pivot,
                        const IntVector* rowToStep, const IntVector* columnToStep);
    void UpdateColumnDegrees(SparseMatrix* matrix, int pivotColumn, const IntVector* rowToStep);
    void CompletePermutations(SparseMatrix* matrix, IntVector* rowToStep, IntVector* columnToStep,
                              IntVector* stepToRow, IntVector* stepToColumn);
    void ScaleFactors(SparseMatrix* matrix, const IntVector* stepToRow,
                      const IntVector* columnToStep);
    // Steps of RefactorMatrix and SolveFactored (sparse_refactor.cpp, sparse_solve.cpp).
    void AllocateRefactorWork(SparseMatrix* matrix);
    int RefactorRows(SparseMatrix* matrix);
    // Records the diagonal element of every row in matrix->diagonal (kept while
    // the structure stays); 0 when a row has none.
    int FindDiagonals(SparseMatrix* matrix);
    void ForwardSubstitute(SparseMatrix* matrix);
    void ScaleByDiagonal(SparseMatrix* matrix);
    void BackSubstitute(SparseMatrix* matrix);

    std::unique_ptr<SparseMatrix> jacobian;
    std::unique_ptr<IntVector> rowToStep;
    std::unique_ptr<IntVector> stepToRow;
    std::unique_ptr<IntVector> columnToStep;
    std::unique_ptr<IntVector> stepToColumn;
    std::unique_ptr<BlockBounds> rowBlocks;
    std::unique_ptr<BlockBounds> columnBlocks;
    IntVector* rowMap = nullptr;     // equation number -> stored row (not owned)
    IntVector* columnMap = nullptr;  // unknown number -> stored column (not owned)
    // Variable freezing as AddToElement sees it: when freezingActive is set, a
    // variable k with frozen[k] = 1 keeps an identity row and column.
    int freezingActive = 0;
    std::vector<int> frozen;
    int maxDegree = 1000;  // set anew by every OrderAndFactor
    int stepLimit = 0;
    SparseFactorWork factorWork;
    // Work storage of the refactorization and the triangular solve, kept for the
    // run so that repeated solves allocate nothing.
    std::vector<double> sparseWork;
    double rowReciprocalPivot = 0.0;
    int determinantSign = 1;  // sign of the product of the stored pivots (last solve)

    // ---- Network equations, steps and Newton loop ---------------------------------

    // ---- Limits -----------------------------------------------------------------------

    // ---- Output stage -------------------------------------------------------------------

    int argumentCount = 0;
    char** arguments = nullptr;

private:
    std::unique_ptr<std::ofstream> logFile;
    bool errorReported = false;
};

#endif
