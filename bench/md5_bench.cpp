/*
 * Google Benchmark throughput of QVPMakeMd5 over bodies of 64, 4096 and 1 MiB bytes of 'q',
 * reported as bytes per second.
 */
#include <benchmark/benchmark.h>

#include <string>

#include "qvplus/digest.h"

namespace {

void BM_Md5(benchmark::State& state) {
  std::string data(static_cast<size_t>(state.range(0)), 'q');
  char out[33];
  for (auto _ : state) benchmark::DoNotOptimize(QVPMakeMd5(out, sizeof(out), data.data(), data.size()));
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_Md5)->Arg(64)->Arg(4096)->Arg(1 << 20);

}  // namespace

BENCHMARK_MAIN();
