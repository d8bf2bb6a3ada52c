#pragma once
// What the start-up asks of the window, in its fixed order. The main window implements it, so the
// program that builds the parts never sees the window itself.
class StartUpView {
  public:
    // The stored position, or centred on the work area.
    virtual void placeAtStoredPosition() = 0;
    // Every control shows its stored setting (no handler runs).
    virtual void showSettings() = 0;
    virtual void showStartAtLogon(bool on) = 0;
    // Minimised once the window has settled on the screen.
    virtual void minimiseWhenSettled() = 0;
    // Asks for the printers; they arrive later.
    virtual void preparePrinting() = 0;

  protected:
    ~StartUpView() = default;
};
