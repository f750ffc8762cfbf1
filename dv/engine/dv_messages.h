// Messages of the DV status codes: row i of the table holds the text of status -i,
// zero-terminated and zero-padded to the full row.
#pragma once

#include <cstdint>

#include "dv/engine/dv_status.h"

constexpr int32_t kDVErrorMessageRows = 32;
constexpr int32_t kDVErrorMessageBytes = 100;

extern const char DVErrorMessageTable[kDVErrorMessageRows][kDVErrorMessageBytes];

// The row of a status (0..-31), or null for any other value.
const char* DVErrorMessage(DVStatus code);

// Copies the first `length` bytes of the status's row into buffer (the rows are zero-padded,
// so a length past the text delivers its terminating zero; a shorter one delivers no zero).
// A length above the row size is clamped to it; 0 copies nothing.
// Answers kDVOk, or without touching the buffer: kDVErrInvalidPointer for a null buffer,
// kDVErrInvalidParameter for a code outside 0..-31 or a negative length.
DVStatus CopyDVErrorMessage(DVStatus code, char* buffer, int32_t length);
