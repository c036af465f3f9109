// Which flux container a file is, from its first bytes and its name.
#include "flux.h"

#include <cstring>

#include "decoders.h"

namespace d88 {

bool KryoFluxTrackOfName(const char* name, int32_t& cylinder, int32_t& head) {
  const char* base = name;
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') {
      base = p + 1;
    }
  }
  const size_t length = std::strlen(base);
  // digits, '.', a head digit, ".raw"
  if (!ExtensionIs(ExtensionOf(base), "raw") || length < 7 || base[length - 6] != '.') {
    return false;
  }
  const char side = base[length - 5];
  if (side != '0' && side != '1') {
    return false;
  }
  size_t first = length - 6;
  while (first > 0 && base[first - 1] >= '0' && base[first - 1] <= '9') {
    --first;
  }
  const size_t digits = length - 6 - first;
  if (digits == 0 || digits > 3) {
    return false;
  }
  int32_t value = 0;
  for (size_t k = first; k < length - 6; ++k) {
    value = value * 10 + (base[k] - '0');
  }
  if (value > 255) {
    return false;
  }
  cylinder = value;
  head = side - '0';
  return true;
}

bool DetectFlux(const uint8_t* head, size_t headSize, const char* name, FluxContainer& container) {
  if (headSize >= 3 && std::memcmp(head, "SCP", 3) == 0) {
    container = FluxContainer::Scp;
    return true;
  }
  if (headSize >= 8 &&
      (std::memcmp(head, "HXCPICFE", 8) == 0 || std::memcmp(head, "HXCHFEV3", 8) == 0)) {
    container = FluxContainer::Hfe;
    return true;
  }
  // A stream has no signature: the board's own begin with an out-of-band
  // block, others with flux, and every byte is some block's first.
  int32_t cylinder = 0, side = 0;
  if (name != nullptr && KryoFluxTrackOfName(name, cylinder, side) && headSize >= 1) {
    container = FluxContainer::KryoFluxStream;
    return true;
  }
  return false;
}

} // namespace d88
