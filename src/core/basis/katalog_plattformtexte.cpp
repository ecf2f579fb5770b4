// The texts whose advice differs between Windows and Linux: installing a tool, the name of the
// Real-ESRGAN executable, and the diagnosis of a Real-ESRGAN run that died before its own code
// ran. Both variants are plain data here, so that either can be checked on any platform; the
// two variants hold the same keys with the same placeholders.
#include "basis/katalog_daten.h"

namespace zivi::katalog {

namespace {

const std::vector<TextEintrag> WINDOWS_DE = {
    // Missing FFmpeg
    {"ffmpeg_fehlt_status", "FFmpeg nicht gefunden! Bitte installieren: winget install Gyan.FFmpeg"},

    // Diagnosis of a Real-ESRGAN start that failed for a missing DLL
    {"diag_kopf", "DLL-Diagnose (Exit-Code 0xC0000135 = DLL nicht gefunden):\n"},
    {"diag_vcomp",
     "- vcomp140.dll fehlt neben der EXE. Abhilfe: Ordner 'realesrgan' loeschen und das Tool neu starten "
     "(automatischer Download richtet alles neu ein)."},
    {"diag_vulkan",
     "- vulkan-1.dll fehlt in System32. Vulkan kommt mit dem NVIDIA-Treiber - Treiber neu "
     "installieren/reparieren."},
    {"diag_vcruntime",
     "- {dll} fehlt: Microsoft Visual C++ Redistributable installieren:\n    winget install "
     "Microsoft.VCRedist.2015+.x64"},
    {"diag_modelle",
     "- Ordner 'models' fehlt neben der EXE. Abhilfe: Ordner 'realesrgan' loeschen und das Tool neu starten "
     "(automatischer Download richtet alles neu ein)."},
    {"diag_unklar",
     "- Ursache hier nicht feststellbar. Bitte einmal in der Eingabeaufforderung ausfuehren:\n    "
     "\"{exe}\"\n  Windows zeigt dann die fehlende DLL im Fehlerdialog an."},

    // FFmpeg without the zscale filter
    {"zscale_text",
     "Dieser FFmpeg-Build hat den zscale-Filter nicht - er wird fuer HDR-Wandlung gebraucht.\nAbhilfe: "
     "FFmpeg von www.gyan.dev installieren (winget install Gyan.FFmpeg)."},

    // Real-ESRGAN neither present nor to be downloaded
    {"resrgan_fehlt_text",
     "realesrgan-ncnn-vulkan.exe wurde nicht gefunden.\nBitte in den Unterordner 'realesrgan' entpacken."},
};

const std::vector<TextEintrag> WINDOWS_EN = {
    // Missing FFmpeg
    {"ffmpeg_fehlt_status", "FFmpeg not found! Please install: winget install Gyan.FFmpeg"},

    // Diagnosis of a Real-ESRGAN start that failed for a missing DLL
    {"diag_kopf", "DLL diagnosis (exit code 0xC0000135 = DLL not found):\n"},
    {"diag_vcomp",
     "- vcomp140.dll is missing next to the EXE. Fix: delete the 'realesrgan' folder and restart the tool "
     "(the automatic download sets everything up again)."},
    {"diag_vulkan",
     "- vulkan-1.dll is missing in System32. Vulkan comes with the NVIDIA driver - reinstall/repair the "
     "driver."},
    {"diag_vcruntime",
     "- {dll} is missing: install the Microsoft Visual C++ Redistributable:\n    winget install "
     "Microsoft.VCRedist.2015+.x64"},
    {"diag_modelle",
     "- The 'models' folder is missing next to the EXE. Fix: delete the 'realesrgan' folder and restart the "
     "tool (the automatic download sets everything up again)."},
    {"diag_unklar",
     "- Cause cannot be determined here. Please run once in the command prompt:\n    \"{exe}\"\n  Windows "
     "then shows the missing DLL in the error dialog."},

    // FFmpeg without the zscale filter
    {"zscale_text",
     "This FFmpeg build does not have the zscale filter - it is needed for HDR conversion.\nFix: install "
     "FFmpeg from www.gyan.dev (winget install Gyan.FFmpeg)."},

    // Real-ESRGAN neither present nor to be downloaded
    {"resrgan_fehlt_text",
     "realesrgan-ncnn-vulkan.exe was not found.\nPlease extract it into the subfolder 'realesrgan'."},
};

const std::vector<TextEintrag> LINUX_DE = {
    // Missing FFmpeg
    {"ffmpeg_fehlt_status", "FFmpeg nicht gefunden! Bitte installieren: sudo apt install ffmpeg"},

    // Diagnosis of a Real-ESRGAN start that failed for a missing shared library
    {"diag_kopf", "Bibliotheks-Diagnose (Exit-Code 127 = Bibliothek nicht gefunden):\n"},
    {"diag_vcomp",
     "- libgomp.so.1 (OpenMP-Laufzeit) laesst sich nicht laden. Abhilfe:\n    sudo apt install libgomp1"},
    {"diag_vulkan",
     "- libvulkan.so.1 laesst sich nicht laden. Vulkan-Lader installieren und den Grafiktreiber (NVIDIA) "
     "installieren/reparieren:\n    sudo apt install libvulkan1"},
    {"diag_vcruntime",
     "- {dll} laesst sich nicht laden: C++-Laufzeitbibliotheken installieren:\n    sudo apt install "
     "libstdc++6 libgcc-s1"},
    {"diag_modelle",
     "- Ordner 'models' fehlt neben realesrgan-ncnn-vulkan. Abhilfe: Ordner 'realesrgan' loeschen und das "
     "Tool neu starten (automatischer Download richtet alles neu ein)."},
    {"diag_unklar",
     "- Ursache hier nicht feststellbar. Bitte einmal im Terminal ausfuehren:\n    ldd \"{exe}\"\n  Die "
     "fehlende Bibliothek steht dort mit \"not found\"."},

    // FFmpeg without the zscale filter
    {"zscale_text",
     "Dieser FFmpeg-Build hat den zscale-Filter nicht - er wird fuer HDR-Wandlung gebraucht.\nAbhilfe: ein "
     "FFmpeg mit zscale (libzimg) installieren, z. B. das Paket der Distribution (sudo apt install ffmpeg)."},

    // Real-ESRGAN neither present nor to be downloaded
    {"resrgan_fehlt_text",
     "realesrgan-ncnn-vulkan wurde nicht gefunden.\nBitte in den Unterordner 'realesrgan' entpacken und "
     "ausfuehrbar machen (chmod +x)."},
};

const std::vector<TextEintrag> LINUX_EN = {
    // Missing FFmpeg
    {"ffmpeg_fehlt_status", "FFmpeg not found! Please install: sudo apt install ffmpeg"},

    // Diagnosis of a Real-ESRGAN start that failed for a missing shared library
    {"diag_kopf", "Library diagnosis (exit code 127 = library not found):\n"},
    {"diag_vcomp", "- libgomp.so.1 (OpenMP runtime) cannot be loaded. Fix:\n    sudo apt install libgomp1"},
    {"diag_vulkan",
     "- libvulkan.so.1 cannot be loaded. Install the Vulkan loader and install/repair the graphics driver "
     "(NVIDIA):\n    sudo apt install libvulkan1"},
    {"diag_vcruntime",
     "- {dll} cannot be loaded: install the C++ runtime libraries:\n    sudo apt install libstdc++6 "
     "libgcc-s1"},
    {"diag_modelle",
     "- The 'models' folder is missing next to realesrgan-ncnn-vulkan. Fix: delete the 'realesrgan' folder "
     "and restart the tool (the automatic download sets everything up again)."},
    {"diag_unklar",
     "- Cause cannot be determined here. Please run once in a terminal:\n    ldd \"{exe}\"\n  The missing "
     "library is listed there as \"not found\"."},

    // FFmpeg without the zscale filter
    {"zscale_text",
     "This FFmpeg build does not have the zscale filter - it is needed for HDR conversion.\nFix: install an "
     "FFmpeg with zscale (libzimg), e.g. the distribution's package (sudo apt install ffmpeg)."},

    // Real-ESRGAN neither present nor to be downloaded
    {"resrgan_fehlt_text",
     "realesrgan-ncnn-vulkan was not found.\nPlease extract it into the subfolder 'realesrgan' and make it "
     "executable (chmod +x)."},
};

}  // namespace

const std::vector<TextEintrag>& windows_texte(Sprache sprache) {
  return sprache == Sprache::en ? WINDOWS_EN : WINDOWS_DE;
}

const std::vector<TextEintrag>& linux_texte(Sprache sprache) {
  return sprache == Sprache::en ? LINUX_EN : LINUX_DE;
}

}  // namespace zivi::katalog
