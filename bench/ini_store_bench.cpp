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

// A list section of n numbered keys, as the account stores keep them.
void FillList(IQVIniCtrl& ini, int n) {
  for (int i = 0; i < n; ++i) ini.SetInfo("users", ini.KEY("user%d", i), "user%d|%d", i, i + 1);
}

// One account added, looked up and deleted among n others: each step finds
// its key by name in a section of n keys.
void BM_IniAddFindDelete(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  IQVIniCtrl ini(nullptr);
  FillList(ini, n);
  int round = 0;
  for (auto _ : state) {
    const std::string key = "extra" + std::to_string(round++ % 64);
    ini.SetInfo("users", key.c_str(), "extra|%d", n + 1);
    benchmark::DoNotOptimize(ini.GetKey("USERS", key.c_str()));
    benchmark::DoNotOptimize(ini.GetKey("users", ini.KEY("user%d", n / 2)));
    ini.Remove("users", key.c_str());
  }
  state.SetItemsProcessed(state.iterations() * 3);
}
BENCHMARK(BM_IniAddFindDelete)->Arg(1000)->Arg(10000);

// The whole list written again, the way a store saves it every minute.
void BM_IniRewriteList(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  IQVIniCtrl ini(nullptr);
  FillList(ini, n);
  for (auto _ : state) {
    FillList(ini, n);
    ini.RemoveOther("users", "user", 4, n, 9999999);
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(BM_IniRewriteList)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
