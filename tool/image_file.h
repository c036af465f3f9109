// Which file the open image is, so that no program ever writes over it.
#pragma once

#include "d88_image.h"
#include "platform.h"

// Taken from the open file itself, not from its name; unknown when no image
// is open or the system can't tell.
inline FileIdentity IdentityOfImage(const D88Image& image) {
  return image.File() != nullptr ? IdentityOfStream(image.File()) : FileIdentity();
}
