// The archive loop: each distribution archive copied from the source
// diskette into its target directory, run there to unpack itself, and
// erased.
#pragma once

#include <cstdint>

void TransferArchives();
void LoadArchive(uint8_t k);
void UnpackArchive(uint8_t k);
void EraseArchive(uint8_t k);
void RequestNextDisk(uint8_t k);
