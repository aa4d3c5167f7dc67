// 8.3 names: validation of a name given as text, and conversion between the text and the
// 11 space-padded name bytes of a directory entry. A first character E5h, which on disk would
// mark the entry deleted, is stored as 05h and shown as E5h again. Only the trailing blanks of
// each field are padding: a blank inside a stored name, which other systems write, is part of
// it, so the text of an entry stands for its eleven bytes and two entries never share one (a name
// this engine creates holds no blank).
#include "stdio/fat/fatint.h"
#include "string/string.h"

namespace korvane {

const char aInvalid8Dot3NameChars[17] = {'"', '*', '+', ',', '.',  '/', ':', ';', '<',
                                         '=', '>', '?', '[', '\\', ']', '|', 0};

static int16_t IsInvalid8Dot3NameChar(uint8_t c) {
  for (uint16_t i = 0; i < sizeof(aInvalid8Dot3NameChars); i++)
    if (static_cast<uint8_t>(aInvalid8Dot3NameChars[i]) == c) return 1;
  return 0;
}

int16_t IsValid8Dot3Name(const char* pName) {
  uint16_t DotsCount = 0, NameLength = 0, ExtensionLength = 0;
  for (uint16_t i = 0; pName[i] != 0; i++) {
    uint8_t c = static_cast<uint8_t>(pName[i]);
    if (i > 12) return 0;
    if (c == '.') {
      DotsCount++;
      continue;
    }
    if (DotsCount == 0)
      NameLength++;
    else
      ExtensionLength++;
    // A leading E5h is a character like any other here; it is stored escaped.
    if (c <= 0x20) return 0;
    if (IsInvalid8Dot3NameChar(c)) return 0;
  }
  return DotsCount <= 1 && NameLength >= 1 && NameLength <= 8 && ExtensionLength <= 3;
}

int16_t IsValid8Dot3NameAndSlash(const char* pName) {
  uint16_t Length = strlen(pName);
  if (Length == 0 || Length > 13) return 0;
  if (pName[Length - 1] != '\\') return IsValid8Dot3Name(pName);
  if (Length == 1) return 0;
  char aBuf[13];
  memcpy(aBuf, pName, static_cast<uint16_t>(Length - 1));
  aBuf[Length - 1] = 0;
  return IsValid8Dot3Name(aBuf);
}

int16_t _8Dot3NameToDirEntryName(const char* pName, tFATDirectoryEntry* pDirEntry, int16_t IsTrailingSlashAllowed) {
  if (!(IsTrailingSlashAllowed ? IsValid8Dot3NameAndSlash(pName) : IsValid8Dot3Name(pName))) return 0;
  memset(pDirEntry->Name, ' ', sizeof(pDirEntry->Name));
  memset(pDirEntry->Extension, ' ', sizeof(pDirEntry->Extension));
  uint8_t* pDst = pDirEntry->Name;
  uint16_t Position = 0;
  for (const char* p = pName; *p != 0; p++) {
    // Validation allows the backslash only as the last character.
    if (*p == '\\') break;
    if (*p == '.') {
      pDst = pDirEntry->Extension;
      Position = 0;
      continue;
    }
    pDst[Position++] = static_cast<uint8_t>(upcase(*p));
  }
  if (pDirEntry->Name[0] == FAT_ENTRY_DELETED) pDirEntry->Name[0] = FAT_ENTRY_E5_ESCAPE;
  return 1;
}

// The length of a blank-padded field without its padding.
static uint16_t StoredLength(const uint8_t* pField, uint16_t Size) {
  while (Size > 0 && pField[Size - 1] == ' ') Size--;
  return Size;
}

char* DirEntryNameToASCIIZ(const tFATDirectoryEntry* pDirEntry, char* pBuf) {
  uint16_t Length = 0;
  pBuf[0] = 0;
  if (pDirEntry->Name[0] == FAT_ENTRY_NEVER_USED || pDirEntry->Name[0] == FAT_ENTRY_DELETED) return pBuf;
  uint16_t NameLength = StoredLength(pDirEntry->Name, 8), ExtensionLength = StoredLength(pDirEntry->Extension, 3);
  for (uint16_t i = 0; i < NameLength; i++) pBuf[Length++] = static_cast<char>(pDirEntry->Name[i]);
  if (pDirEntry->Name[0] == FAT_ENTRY_E5_ESCAPE) pBuf[0] = static_cast<char>(FAT_ENTRY_DELETED);
  if (ExtensionLength != 0) pBuf[Length++] = '.';
  for (uint16_t i = 0; i < ExtensionLength; i++) pBuf[Length++] = static_cast<char>(pDirEntry->Extension[i]);
  pBuf[Length] = 0;
  return pBuf;
}

}  // namespace korvane
