#ifndef BENCHTOOLS_H
#define BENCHTOOLS_H

#include <vector>

// Small pieces the benchmarks share.
namespace BenchTools {

// The middle of the values, or the mean of the two middle ones for an even
// count; 0 for none.
double median(std::vector<double> values);

// Runs the event loop for ms milliseconds.
void runEventLoop(int ms);

} // namespace BenchTools

#endif // BENCHTOOLS_H
