#include "plugin/Tombrel.h"
#include "rtl/IniFiles.h"

void ParamDefault(TClothParam& P) {
    P.ClothP = 0.5;
    P.ClothC = 1.0;
    P.ClothK0 = 5.0;
    P.ClothK1 = 5.0;
    P.ClothT0 = 500;
    P.ClothMethod = 0;
}

void RegLoad(const std::string& FileName, TClothParam& P) {
    ParamDefault(P); // in place before the file is touched, so a failed open leaves exactly these
    const TIniFile Ini(FileName);
    // Each read's default is the field's current value: its built-in default.
    P.ClothP = Ini.ReadFloat("Setup", "ClothP", P.ClothP);
    P.ClothC = Ini.ReadFloat("Setup", "ClothC", P.ClothC);
    P.ClothK0 = Ini.ReadFloat("Setup", "ClothK0", P.ClothK0);
    P.ClothK1 = Ini.ReadFloat("Setup", "ClothK1", P.ClothK1);
    P.ClothT0 = Ini.ReadInteger("Setup", "ClothT0", P.ClothT0);
    P.ClothMethod = Ini.ReadInteger("Setup", "ClothMethod", P.ClothMethod);
}
