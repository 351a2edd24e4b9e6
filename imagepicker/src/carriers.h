// The carrier firmware tree: a root folder with one folder per carrier and a
// "carrier.txt" that names them. Each carrier folder holds one folder per
// firmware carrier index n with "amss.mbn" and "uqcn.mbn".
//
// "carrier.txt" is single-byte text, of which the first 255 bytes are read:
// records "folder,n,display name;" one after another, anything between them.
// A folder is listed when a record's whole folder field is its name (the
// first such record): n is read as a decimal number and the display name runs
// to the semicolon. A record without both commas and its semicolon is skipped.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

#include "imagepicker.h"

#define IMGP_CARRIER_FILE u"carrier.txt"
#define IMGP_CARRIER_TEXT_BYTES 255   // bytes of carrier.txt read
#define IMGP_MAX_CARRIERS 10          // rows of the carrier table
#define IMGP_FOLDER_NAME_CHARS 9      // longest carrier folder name listed
#define IMGP_NAME_CHARS 255           // longest folder and display names kept
#define IMGP_MODEM_IMAGE_FILE u"amss.mbn"
#define IMGP_PRI_IMAGE_FILE u"uqcn.mbn"

struct CarrierEntry {
  std::u16string folder;
  FirmwareCarrierIndex index = 0;
  std::u16string displayName;
};

// A name that stays inside the folder it is taken in: not empty, not "." or
// "..", no separator, no drive or device colon, no control character.
bool IsSafeFolderName(const std::u16string& name);

// The carrier table for the folders in the order the root lists them: at
// most IMGP_MAX_CARRIERS rows; a folder whose name is not safe, longer than
// IMGP_FOLDER_NAME_CHARS or in no record is not listed, nor one whose record
// gives a display name with a control character.
std::vector<CarrierEntry> ParseCarrierText(const char* pText, size_t cbText, const std::vector<std::u16string>& folders);

enum ScanResult {
  SCAN_OK,
  SCAN_NO_FOLDERS,       // nothing could be listed in the root
  SCAN_NO_CARRIER_TEXT,  // carrier.txt could not be opened
};
// Lists the root's folders and reads its carrier.txt into the table.
ScanResult ScanFirmwareRoot(const std::u16string& root, std::vector<CarrierEntry>* pEntries);

// The root as paths are built on it: without the separators it ends with
// (a root typed as "\FwTree\" is "\FwTree"; "\" is the empty text, and the
// paths built on it start at the store's root).
std::u16string NormalizedRoot(const std::u16string& root);

// "<root>\<folder>\<n>" and the files in it.
std::u16string ImageFolder(const std::u16string& root, const CarrierEntry& entry);
