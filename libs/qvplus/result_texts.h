// The result-code texts and how the language file replaces them. Internal to qvplus.
#pragma once
#include <string_view>

namespace qvplus {

// Puts the built-in English texts back.
void ResetErrorTexts();
// Applies the [error_msg] sections of a language file's content.
void ApplyErrorTexts(std::string_view languageFile);

}  // namespace qvplus
