// Small facts about directory entries shared by lookups and the operations: an entry's first
// cluster as the disk's layout reads it, the directory an entry leads to, the dot entries, the
// made-up entry of the root directory and time stamps.
#include "stdio/fat/fatdir.h"
#include "string/string.h"

namespace korvane {

int16_t IsDotDirEntry(const tFATDirectoryEntry* pDirEntry) {
  return pDirEntry->Name[0] == '.' && pDirEntry->Name[1] == ' ';
}

int16_t IsDotDotDirEntry(const tFATDirectoryEntry* pDirEntry) {
  return pDirEntry->Name[0] == '.' && pDirEntry->Name[1] == '.';
}

static int16_t IsHiWordUsed(tFATFS* pFATFS, uint8_t DiskNo) {
  const tFATEntryOps* pOps = GetLogicDisk(pFATFS, DiskNo)->pFATEntryOps;
  return pOps != nullptr && pOps->IsFirstClusterHiWordUsed;
}

uint32_t GetEntryFirstClusterNo(tFATFS* pFATFS, uint8_t DiskNo, const tFATDirectoryEntry* pDirEntry) {
  if (IsHiWordUsed(pFATFS, DiskNo)) return GetDirEntryFirstClusterNo(pDirEntry);
  return pDirEntry->FirstClusterLoWord;
}

void SetEntryFirstClusterNo(tFATFS* pFATFS, uint8_t DiskNo, tFATDirectoryEntry* pDirEntry, uint32_t ClusterNo) {
  if (IsHiWordUsed(pFATFS, DiskNo))
    SetDirEntryFirstClusterNo(pDirEntry, ClusterNo);
  else
    pDirEntry->FirstClusterLoWord = static_cast<uint16_t>(ClusterNo & 0xFFFFu);
}

tIORes CheckFileChain(tFATFS* pFATFS, uint8_t DiskNo, const tFATDirectoryEntry* pDirEntry) {
  uint32_t ClusterNo = GetEntryFirstClusterNo(pFATFS, DiskNo, pDirEntry);
  if (ClusterNo == 0) return ior_OK;
  if (!IsDataClusterNo(GetLogicDisk(pFATFS, DiskNo), ClusterNo)) return ior_ERR_CORRUPT;
  tChainWalk Walk;
  StartChainWalk(&Walk, ClusterNo);
  return WalkChainToEnd(pFATFS, DiskNo, &Walk);
}

tIORes GetSubDirClusterNo(tFATFS* pFATFS, uint8_t DiskNo, const tFATDirectoryEntry* pDirEntry,
                          uint32_t* pDirClusterNo) {
  const tLogicDisk* pDisk = GetLogicDisk(pFATFS, DiskNo);
  uint32_t ClusterNo = GetEntryFirstClusterNo(pFATFS, DiskNo, pDirEntry);
  if (IsDiskRootDirCluster(pDisk, ClusterNo) && (ClusterNo != 0 || IsDotDotDirEntry(pDirEntry))) {
    *pDirClusterNo = GetRootDirNo(pFATFS, DiskNo);
    return ior_OK;
  }
  // Cluster 0 in any other entry (or 1) would be taken for the root, and a DEL through it would
  // delete the root's files.
  if (!IsDataClusterNo(pDisk, ClusterNo)) return ior_ERR_CORRUPT;
  *pDirClusterNo = ClusterNo;
  return ior_OK;
}

tIORes GetFoundDirClusterNo(tFATFS* pFATFS, const tFindDirEntryRes* pRes, uint32_t* pDirClusterNo) {
  if (IsRootResult(pRes)) {
    *pDirClusterNo = GetRootDirNo(pFATFS, pRes->DiskNo);
    return ior_OK;
  }
  return GetSubDirClusterNo(pFATFS, pRes->DiskNo, &pRes->DirEntry, pDirClusterNo);
}

void MakeRootDirEntry(tFATFS* pFATFS, uint8_t DiskNo, tFATDirectoryEntry* pDirEntry) {
  memset(pDirEntry, 0, sizeof(*pDirEntry));
  SetDirEntryFirstClusterNo(pDirEntry, GetRootDirNo(pFATFS, DiskNo));
  pDirEntry->Attribute = dea_DIRECTORY | dea_READ_ONLY;
  SetDirEntryWriteDateAndTime(pDirEntry, 1980, 1, 1, 0, 0, 0);
}

int16_t IsRootResult(const tFindDirEntryRes* pRes) {
  // Every real entry found by a lookup has a name; only the made-up root entry has none.
  return pRes->DirEntry.Name[0] == 0 && (pRes->DirEntry.Attribute & dea_DIRECTORY);
}

void StampDirEntryNow(tFATFS* pFATFS, tFATDirectoryEntry* pDirEntry) {
  uint16_t Year, Month, Day, Hour, Minute, Second;
  pFATFS->pGetDateAndTime(pFATFS, &Year, &Month, &Day, &Hour, &Minute, &Second);
  SetDirEntryWriteDateAndTime(pDirEntry, Year, Month, Day, Hour, Minute, Second);
}

}  // namespace korvane
