// The current drive and the current directory of each disk: the text of a directory's absolute
// path rebuilt from the tree (each level's own entry, as the parent its ".." names lists it),
// FAT_getcwd, FAT_chdir and the DOS-style drive selection.
#include "stdio/fat/fatdir.h"
#include "string/string.h"

namespace korvane {

namespace {

// For a directory below the root: its parent's number and its own entry's name as the parent
// lists it (up to 12 characters). *pIsRoot is 1 for a number that stands for the root.
tIORes FindOwnName(tFATFS* pFATFS, uint8_t DiskNo, uint32_t DirClusterNo, int16_t* pIsRoot, uint32_t* pParentClusterNo,
                   char* pName, uint16_t* pNameLen) {
  *pIsRoot = IsDiskRootDirCluster(GetLogicDisk(pFATFS, DiskNo), DirClusterNo);
  if (*pIsRoot) return ior_OK;
  tDirWalk Own;
  tIORes Res = FindOwnEntry(pFATFS, DiskNo, DirClusterNo, pParentClusterNo, &Own);
  if (Res != ior_OK) return Res;
  // The name as every listing and lookup shows it (a stored 05h first byte is shown as E5h).
  char aText[13];
  DirEntryNameToASCIIZ(&Own.Entry, aText);
  uint16_t Len = 0;
  for (; aText[Len] != 0; Len++) pName[Len] = aText[Len];
  *pNameLen = Len;
  return ior_OK;
}

}  // namespace

// The path is assembled from the directory upwards, each level's "\NAME" put in front of the
// text so far at the end of the buffer, and moved to the front once the root is reached. This
// keeps the stack flat however deep the tree is, and a ".." chain that loops ends when the
// buffer is full instead of recursing for ever.
char* GetCurDirRecursive(tFATFS* pFATFS, uint8_t DiskNo, uint32_t DirClusterNo, char* pBuf, char* pAfterBuf,
                         tIORes* pErrorCode) {
  *pErrorCode = ior_OK;
  // The levels found so far occupy [pSuffix, pEnd); the last byte of the buffer is left alone,
  // as a text that fits ends with its NUL before it.
  char* const pEnd = pAfterBuf - 1;
  char* pSuffix = pEnd;
  uint32_t ClusterNo = DirClusterNo;
  for (;;) {
    int16_t IsRoot;
    uint32_t ParentClusterNo = 0;
    char aName[12];
    uint16_t NameLen = 0;
    tIORes Res = FindOwnName(pFATFS, DiskNo, ClusterNo, &IsRoot, &ParentClusterNo, aName, &NameLen);
    if (Res != ior_OK) {
      *pErrorCode = Res;
      return pBuf;
    }
    if (IsRoot) break;
    // The drive prefix "A:" must still fit in front of the text.
    if (pSuffix - pBuf < static_cast<ptrdiff_t>(NameLen) + 1 + 2) {
      *pErrorCode = ior_ARGUMENT_OUT_OF_RANGE;
      return pBuf;
    }
    pSuffix -= NameLen + 1;
    pSuffix[0] = '\\';
    for (uint16_t j = 0; j < NameLen; j++) pSuffix[1 + j] = aName[j];
    ClusterNo = ParentClusterNo;
  }

  char* p = pBuf;
  const char aPrefix[3] = {static_cast<char>('A' + DiskNo), ':', '\\'};
  if (pSuffix == pEnd) {
    // The root: "A:\" and the NUL where there is room; the result is the backslash's place.
    for (uint16_t j = 0; j < 3 && p + j < pAfterBuf; j++) p[j] = aPrefix[j];
    if (p + 3 < pAfterBuf) p[3] = 0;
    return p + 2 < pAfterBuf ? p + 2 : pAfterBuf;
  }
  p[0] = aPrefix[0];
  p[1] = aPrefix[1];
  p += 2;
  while (pSuffix < pEnd) *p++ = *pSuffix++;  // moves left, so the overlap is safe
  *p = 0;                                    // room was kept for it
  return p;
}

tIORes FAT_getcwd(tFATFS* pFATFS, char* pBuf, int16_t BufLen) {
  if (pBuf == nullptr) return ior_NO_MEM;
  if (BufLen <= 0) return ior_ARGUMENT_OUT_OF_RANGE;
  int16_t DiskNo = pFATFS->CurrentLogicDiskNo;
  if (DiskNo < 0 || DiskNo >= FAT_LOGIC_DISKS_COUNT) return ior_NOT_FOUND;
  // A floppy is mounted on its first use, which may be this one; until then its current
  // directory names no cluster of its layout.
  tIORes Res = MountIfNeeded(pFATFS, static_cast<uint8_t>(DiskNo));
  if (Res != ior_OK) return Res;
  pBuf[BufLen - 1] = 0;
  GetCurDirRecursive(pFATFS, static_cast<uint8_t>(DiskNo),
                     GetLogicDisk(pFATFS, static_cast<uint8_t>(DiskNo))->CurrentDirClusterNo, pBuf, pBuf + BufLen,
                     &Res);
  if (Res != ior_OK) return Res;
  return pBuf[BufLen - 1] != 0 ? ior_ARGUMENT_OUT_OF_RANGE : ior_OK;
}

tIORes FAT_chdir(tFATFS* pFATFS, const char* pPath, int16_t IsDiskChangeAllowed) {
  tFindDirEntryRes Found;
  tIORes Res = FindDirectoryEntry(pFATFS, pPath, &Found);
  if (Res != ior_DIR_FOUND) return Res;
  uint32_t DirClusterNo;
  Res = GetFoundDirClusterNo(pFATFS, &Found, &DirClusterNo);
  if (Res != ior_OK) return Res;
  GetLogicDisk(pFATFS, Found.DiskNo)->CurrentDirClusterNo = DirClusterNo;
  if (IsDiskChangeAllowed) pFATFS->CurrentLogicDiskNo = Found.DiskNo;
  return ior_OK;
}

tIORes FAT_dos_setdrive(tFATFS* pFATFS, uint16_t DiskNo, uint16_t* pTotalDisks) {
  uint16_t Index = static_cast<uint16_t>(DiskNo - 1);
  tIORes Res = ior_ARGUMENT_OUT_OF_RANGE;
  if (Index < FAT_LOGIC_DISKS_COUNT && GetLogicDisk(pFATFS, static_cast<uint8_t>(Index))->Exists) {
    pFATFS->CurrentLogicDiskNo = static_cast<int16_t>(Index);
    Res = ior_OK;
  }
  if (pTotalDisks != nullptr) {
    uint16_t Count = 0;
    for (uint16_t i = 0; i < FAT_LOGIC_DISKS_COUNT; i++)
      if (GetLogicDisk(pFATFS, static_cast<uint8_t>(i))->Exists) Count++;
    *pTotalDisks = Count;
  }
  return Res;
}

tIORes FAT_dos_getdrive(tFATFS* pFATFS, uint16_t* pDiskNo) {
  *pDiskNo = static_cast<uint16_t>(pFATFS->CurrentLogicDiskNo + 1);
  return ior_OK;
}

}  // namespace korvane
