// An object that counts its own destructions, to prove that lists free what they own.
#pragma once

#include "SysUtils.h"

class CountedObject : public TObject {
  public:
    explicit CountedObject(int& destroyed) : destroyed_(destroyed) {}
    ~CountedObject() override { ++destroyed_; }

  private:
    int& destroyed_;
};
