/*
 * Walks one snapshot of the system's processes and keeps the entries whose recorded parent is the
 * given id.
 */
#include "unittest/support/process_list.h"

#include <windows.h>
// After windows.h, whose types it uses.
#include <tlhelp32.h>

#include "base/unique_handle.h"
#include "base/wide_text.h"
#include "base/windows_error.h"

namespace test_support {

std::vector<ProcessEntry> processes_started_by(unsigned long parent) {
  const base::UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) base::throw_last_error("CreateToolhelp32Snapshot");
  std::vector<ProcessEntry> found;
  PROCESSENTRY32W entry{};
  // Must be set before the first call, which fails on a wrong size; the list would then come back
  // empty.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more != 0;
       more = Process32NextW(snapshot.get(), &entry)) {
    // The second test keeps process 0, listed as its own parent, out of its own result.
    if (entry.th32ParentProcessID == parent && entry.th32ProcessID != parent) {
      found.push_back({entry.th32ProcessID, base::narrow(entry.szExeFile)});
    }
  }
  return found;
}

}  // namespace test_support
