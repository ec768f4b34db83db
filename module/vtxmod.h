// The module's one C export, for a host that links the import library: zelTraceProcess
// writes a report of the whole process into the caller's named mapping "zelTraceProcessMap"
// of BufferSize bytes (BufferSize >= 1), or onto the clipboard (BufferSize < 1); it returns
// 0. The export is named without decoration in both widths and uses the standard call.
#pragma once

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__i386__)
// The 32-bit export's name carries no "@4": the host calls it by that plain name.
__declspec(dllimport) int __stdcall zelTraceProcess(int BufferSize) __asm__("zelTraceProcess");
#else
__declspec(dllimport) int __stdcall zelTraceProcess(int BufferSize);
#endif

#ifdef __cplusplus
}
#endif
