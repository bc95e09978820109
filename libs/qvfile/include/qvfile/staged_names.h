// Files this system writes under a staged name and renames over their target
// once whole: the file service's uploads (".qvup-" and 16 hexadecimal digits)
// and the file clients' downloads ("<target>.qvpart~" and six letters or
// digits). A staged file is no entry of its folder: listings and fingerprints
// leave it out, and mirrors neither send nor delete it. What a run that died
// left behind is removed by its owner once nothing has written it for a day.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qvplat {
class BeneathRoot;
}

inline constexpr std::string_view kQVFUploadStagePrefix = ".qvup-";
inline constexpr std::string_view kQVFDownloadStageSuffix = ".qvpart~";
// How long a staged file rests unwritten before it counts as left behind.
inline constexpr int64_t kQVFStageStaleSeconds = 86400;

bool QVFIsUploadStagedName(std::string_view name);
bool QVFIsDownloadStagedName(std::string_view name);
bool QVFIsStagedName(std::string_view name);

// Whether a staged file last written at lastWrite is left behind at now.
bool QVFStageIsStale(int64_t lastWrite, int64_t now);

// Removes the upload staged files of the folder rel (native, relative to the
// home; "" the home itself) that are left behind; *removed gets their names.
void QVFDropStaleUploads(const qvplat::BeneathRoot& home, const std::string& rel, int64_t now,
                         std::vector<std::string>* removed);
