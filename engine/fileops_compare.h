#pragma once
// How one scanned file or folder relates to another, from names, sizes and last-write times only.
//
// The comparisons read only what never changes after loading (ids, names, sizes, times, file and
// subfolder lists), so they share loaded trees with other threads without locking; the RelCache
// they are given belongs to the caller's thread.

#include <cstdint>
#include <span>

#include "engine/fileops_tree.h"
#include "engine/rel.h"

namespace zarfo {

// t raised to the 2-second step that holds it: the smallest multiple of 2 s not below t, for the
// non-negative times of files.
std::int64_t ceilTo2s(std::int64_t t);

// Both last-write times lie in the same 2-second step.
bool sameTime(const FileInfo& a, const FileInfo& b);

// Relation of file a to file b: equal in one step with one size, different in one step with two
// sizes, else newer or older by time whatever the sizes. Names are not compared. The cache is
// taken so that files and folders are related alike; it is not consulted.
Rel compareFiles(const FileInfo& a, const FileInfo& b, RelCache& cache);

// Relation of list a to list b, both in name order, pairing items by name: Item is FileInfo
// (paired files related by compareFiles) or DirInfo* (paired folders by compareDirsCached).
template <class Item>
Rel compareLists(std::span<const Item> a, std::span<const Item> b, RelCache& cache);

// Relation of folder a to folder b, walked afresh at this level: their files first, their
// subfolders only when the files are not different. An empty folder is older than any other.
Rel compareDirs(const DirInfo& a, const DirInfo& b, RelCache& cache);

// compareDirs, answered from the cache when the pair is there and stored in it otherwise.
Rel compareDirsCached(const DirInfo& a, const DirInfo& b, RelCache& cache);

}  // namespace zarfo
