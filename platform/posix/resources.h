// Resources of a program built for POSIX.
//
// A Windows executable carries its resources in the image; on POSIX a program links its resource data in
// itself (for example with the assembler's .incbin) and publishes a table of them through the hook below.
// FindResourceW, SizeofResource, LoadResource and LockResource look resources up in that table.
//
// A program that has resources defines, in one of its own source files:
//
//   extern "C" const PosixResource* LfPosixResources(size_t* count) {
//     static const PosixResource table[] = {{L"STAGE", 10 /* RT_RCDATA */, stageBytes, stageSize}};
//     *count = sizeof(table) / sizeof(table[0]);
//     return table;
//   }
//
// The layer holds a weak definition that reports no table, so programs without resources link as they
// are; FindResourceW then fails with ERROR_RESOURCE_TYPE_NOT_FOUND. The program's definition must sit in
// an object file that the link takes in anyway: a source file of the executable itself, or a library
// member that other symbols already pull in (the linker never opens an archive member just to replace a
// weak definition it already has).
//
// Lookup rules, as on Windows: the type is compared by number (a string type never matches), the name by
// string without regard to ASCII letter case. A name given as a number (MAKEINTRESOURCEW) matches an
// entry whose name is nullptr and whose nameId equals it. The first matching entry wins.
#pragma once

#include <cstddef>
#include <cstdint>

struct PosixResource {
  const wchar_t* name;        // the resource's string name (UTF-16 units), or nullptr for a numbered one
  int typeId;                 // the numeric resource type: 10 for RT_RCDATA
  const unsigned char* data;  // the bytes, alive for the whole run
  uint32_t size;              // their count
  uint16_t nameId = 0;        // the number of a numbered resource (name == nullptr)
};

// The program's resource table: a pointer to the first of *count entries, or nullptr (then *count is 0).
extern "C" const PosixResource* LfPosixResources(size_t* count);
