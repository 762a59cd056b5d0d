/* Windows: forced into each source of libeditorconfig as it is built for the Windows tool
 * (scripts/windows-rules-libs.sh). The library opens every .editorconfig by its UTF-8 name
 * with fopen, which takes the ANSI code page and the short form of a path: a rule file in a
 * folder named beyond ASCII, or past MAX_PATH, would be passed over without a word. Here the
 * name is read as UTF-8 and opened in its long form (\\?\), as compat's Long_Path_Of does for
 * the tool's own files (this is C, built apart from the tool, so it cannot call that). Binary,
 * as the other systems read it: the library strips CR itself, and text mode would end the
 * file at a Control-Z. */
#pragma once

#define WIN32_LEAN_AND_MEAN
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <wchar.h>
#include <windows.h>

/* fopen of a UTF-8 path of any length; NULL with errno set. */
static inline FILE* zentrova_editorconfig_fopen(const char* path, const char* mode) {
  const int count = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, NULL, 0);
  wchar_t* wide = count > 0 ? (wchar_t*)malloc((size_t)count * sizeof(wchar_t)) : NULL;
  if (wide == NULL) {
    errno = count > 0 ? ENOMEM : ENOENT;
    return NULL;
  }
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, path, -1, wide, count);
  /* The full path, then its long form: \\?\C:\..., \\?\UNC\server\share\... */
  wchar_t* full = NULL;
  const int device = wcsncmp(wide, L"\\\\?\\", 4) == 0 || wcsncmp(wide, L"\\\\.\\", 4) == 0;
  const DWORD needed = device ? 0 : GetFullPathNameW(wide, 0, NULL, NULL);
  wchar_t* const plain = needed > 0 ? (wchar_t*)malloc(needed * sizeof(wchar_t)) : NULL;
  const DWORD length = plain != NULL ? GetFullPathNameW(wide, needed, plain, NULL) : 0;
  if (length > 0 && length < needed && (full = (wchar_t*)malloc((length + 8) * sizeof(wchar_t)))) {
    if (wcsncmp(plain, L"\\\\?\\", 4) == 0 || wcsncmp(plain, L"\\\\.\\", 4) == 0) {
      wcscpy(full, plain);
    } else if (wcsncmp(plain, L"\\\\", 2) == 0) {
      wcscpy(full, L"\\\\?\\UNC");
      wcscat(full, plain + 1);
    } else {
      wcscpy(full, L"\\\\?\\");
      wcscat(full, plain);
    }
  }
  free(plain);
  wchar_t wide_mode[16];
  size_t used = 0;
  for (const char* c = mode; *c != '\0' && used < 14; ++c) {
    if (*c != 'b' && *c != 't') {
      wide_mode[used++] = (wchar_t)(unsigned char)*c;
    }
  }
  wide_mode[used++] = L'b';
  wide_mode[used] = L'\0';
  FILE* const file = _wfopen(full != NULL ? full : wide, wide_mode);
  free(full);
  free(wide);
  return file;
}

#define fopen zentrova_editorconfig_fopen
