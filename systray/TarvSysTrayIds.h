#pragma once

#include "platform/shell/ComTypes.h"

// The identity of the library and of its control, as registered and as hosts bind to it.
namespace tarv {

inline const QString kLibraryName = QStringLiteral("TarvSysTrayOCX");
inline const QString kFileName = QStringLiteral("TarvSysTrayOCX.ocx");
inline const QString kClassName = QStringLiteral("TarvSysTray");
inline const QString kProgId = QStringLiteral("TarvSysTrayOCX.TarvSysTray");
inline const QString kFileVersion = QStringLiteral("1.00");
inline const QString kTypeLibVersion = QStringLiteral("1.0");

inline const QUuid LIBID_TarvSysTrayOCX{QStringLiteral("{F08392C1-E7D1-4B34-B957-028CD65C5044}")};
inline const QUuid CLSID_TarvSysTray{QStringLiteral("{0BB9340A-8DA5-4340-9A8C-5FCF40CFB2C8}")};
inline const QUuid IID__TarvSysTray{QStringLiteral("{BD86A271-AA9A-4510-BDCE-355DD313080B}")};
inline const QUuid DIID___TarvSysTray{QStringLiteral("{539904CE-A3AB-459D-A22C-AFD4E75C6AF8}")};

// Recompose on resize, cannot link inside, inside-out, activate when visible, invisible at run time,
// no user-interface activation, set client site first.
constexpr quint32 kMiscStatus = 148881;
constexpr int kToolboxBitmap = 30000;

constexpr com::DISPID DISPID_Caption = 0x68030000;
constexpr com::DISPID DISPID_Icon = 0x68030001;
constexpr com::DISPID DISPID_Icone_Add = 0x60030002;
constexpr com::DISPID DISPID_Icone_Modify = 0x60030003;
constexpr com::DISPID DISPID_Icone_Delete = 0x60030004;

constexpr com::DISPID DISPID_Click = 1;
constexpr com::DISPID DISPID_DblClick = 2;
constexpr com::DISPID DISPID_MouseDown = 3;
constexpr com::DISPID DISPID_MouseUp = 4;

} // namespace tarv
