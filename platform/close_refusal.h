#pragma once
// A window that refuses to close while it talks to the drive says so before it is asked, so that
// the program's Exit can be refused as a whole and leave no close pending in any window.
class CloseRefusal {
  public:
    // True while a close would be refused now.
    virtual bool RefusesClose() const = 0;

  protected:
    ~CloseRefusal() = default;
};
