// Whether bytes are well-formed UTF-8: no overlong forms, surrogates, code points above
// U+10FFFF or truncated sequences (the rules of RFC 3629).
#pragma once

#include "base/bytes.h"

namespace encoding {

bool IsValidUtf8(base::ByteView bytes);

}  // namespace encoding
