#include "plugin/Tombrel.h"

void ParamDefault(TClothParam& P) {
    P.ClothP = 0.5;
    P.ClothC = 1.0;
    P.ClothK0 = 5.0;
    P.ClothK1 = 5.0;
    P.ClothT0 = 500;
    P.ClothMethod = 0;
}
