#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "qvinfoctrl/ini_ctrl.h"

namespace {

// 256 rule sections of 8 typed keys each: 2,048 keys.
void FillRules(IQVIniCtrl& ini, int generation) {
  for (int i = 0; i < 2048; ++i) {
    char section[16];
    std::snprintf(section, sizeof(section), "rule%d", i / 8);
    ini.SetInfo(section, ini.KEY("ipaccess%d", i % 8), "%d|%d|%d|%d|%d|%s", i % 8, 80000, 170000 + generation, 1, 5,
                "192.168.1.*");
  }
}

std::string TempPath() {
  static std::string folder = [] {
    char tmpl[] = "/tmp/qvbench.XXXXXX";
    return std::string(mkdtemp(tmpl)) + "/";
  }();
  return folder + "rules.ini";
}

void BM_IniLoad(benchmark::State& state) {
  std::string path = TempPath();
  {
    IQVIniCtrl ini("%s", path.c_str());
    FillRules(ini, 0);
  }
  for (auto _ : state) {
    IQVIniCtrl ini("%s", path.c_str());
    benchmark::DoNotOptimize(ini.GetKey("rule255", "ipaccess7"));
  }
  state.SetItemsProcessed(state.iterations() * 2048);
}
BENCHMARK(BM_IniLoad);

void BM_IniSave(benchmark::State& state) {
  std::string path = TempPath();
  IQVIniCtrl ini("%s", path.c_str());
  int generation = 0;
  for (auto _ : state) {
    FillRules(ini, ++generation);  // every key changes, so every save writes
    ini.Save();
  }
  state.SetItemsProcessed(state.iterations() * 2048);
}
BENCHMARK(BM_IniSave);

}  // namespace

BENCHMARK_MAIN();
