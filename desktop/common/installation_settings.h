// Values that come with the installation rather than from the code. They
// live in the program directory's "AV.INI", one section per program:
//
//   [Product]                   scandesk's ProductSettings
//   Title=zOrV AntiVirus        product title, at most 39 characters
//   Contact=zOrV Support        contact name (the data-age warning)
//   Name=zOrV AntiVirus         product name, at most 59 characters
//   ShortName=ZORVAV            at most 8 characters, a plain file name
//                               (names the custom message file)
//   VersionOffset=0             0 to 999
//   AboutText=X                 at most 70 characters; "X..." keeps the
//                               About box's own text
//
//   [Monitor]                   guardmon
//   ProductName=zOrV AntiVirus  at most 79 characters
//   AboutText1=, AboutText2=    the About box's two texts, 79 each
//   VersionOffset=0             0 to 999
//   AlarmSound=1                1 loads the sound library, 0 does not
//
//   [Updater]                   FETCHUPD
//   VersionOffset=0             0 to 999
//   PayLineNumber=, RedialNumber=, SupportNumber=   telephone numbers, 39 each
//
// A missing key (or AV.INI itself) gives the default shown; a value too long
// for its field is cut; an out-of-range number or an invalid short name
// gives the default.
#pragma once

#include "profile.h"

namespace av {

struct ProductSettings {
    char title[40];
    char contact[80];
    char productName[60];
    char shortName[9];
    int versionOffset;
    char aboutText[71];
};

struct MonitorSettings {
    char productName[80];
    char aboutText1[80];
    char aboutText2[80];
    int versionOffset;
    int alarmSound;
};

struct UpdaterSettings {
    int versionOffset;
    char payLineNumber[40];
    char redialNumber[40];
    char supportNumber[40];
};

void ReadProductSettings(ProfileReader& avIni, ProductSettings& out);
void ReadMonitorSettings(ProfileReader& avIni, MonitorSettings& out);
void ReadUpdaterSettings(ProfileReader& avIni, UpdaterSettings& out);

}  // namespace av
