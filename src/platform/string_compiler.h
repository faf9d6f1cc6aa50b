// The string-table compiler: turns the 8-bit source of a string table into
// the "str" image that textLoadTable reads.
//
// The source is 8-bit text ending with a 0 byte. Text is taken only between
// "#<" and "#>"; everything else outside them, apart from '#' sequences, is
// commentary. Inside a text, tab and line feed are ignored, a carriage return
// is a line break item, and every other byte from 0x20 to 0xff (but '#' and
// 0x7f) is the unit byte + base. Other bytes below 0x20, and 0x7f, are
// errors anywhere, and so is a 0 byte before "#.".
//
//   ##        a '#' character (plus the base), inside a text
//   #-        the layout item (unit 0x8011)
//   # CR/LF   line continuation: the run of CR and LF bytes is skipped
//   #nnn      the language of the texts that follow (044, 049, ...)
//   #< #>     open and close a text
//   #!        base 0x7fc0: 0x40 to 0x5f give the items of codes 0 to 31, the
//             digits units whose low 4 bits are the digit
//   #c        c from 0x40 to 0x7e: base (c - 0x40) * 128; "#@" is base 0
//   #.        the end of the source
//
// Placeholders and pictures are written in "#!" mode as their code letter
// and four digits ("#!X0012#@" is placeholder 12). The texts of each language
// form one block, the blocks in the order of each language's first text.
#pragma once

#include <cstdint>

#include "platform/result.h"
#include "platform/services.h"

// The image in a new block of the memory manager, which the caller frees
// (memFree), and its size. Fails with 0x14 when memory runs out, or with a
// ready text "error: TXT2STR: unknown character at: " and the offset in bytes
// from the start of the source, just behind the last byte read. A text whose
// last item lacks part of its payload fails the same way at its "#>", since
// the loader refuses such a table.
Result<MemBlock> textCompile(const char* source);
