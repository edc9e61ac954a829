// Where the tests find the program they start and the source tree (fixtures, the front end's catalogue, the
// OpenAPI document): absolute paths of this checkout, written by the build into one small generated source.
// They are not compile definitions, so that every other test source compiles to the same text in any checkout
// (the compiler cache serves a second clone of the same commit).
#pragma once

namespace vormali::teste {

extern const char kCaminhoVormali[];  // the `vormali` program of this build
extern const char kCaminhoFontes[];   // the top of the source tree

}  // namespace vormali::teste

#define VORMALI_BIN (::vormali::teste::kCaminhoVormali)
#define VORMALI_FONTES (::vormali::teste::kCaminhoFontes)
