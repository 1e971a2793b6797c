#pragma once
// The CRC-32 of zip and PNG (reflected polynomial EDB88320, start and final XOR FFFFFFFF):
// what the production log records for each memory image written.
#include <cstddef>
#include <cstdint>

namespace pinwright {

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0);

}  // namespace pinwright
