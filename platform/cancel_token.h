#pragma once
// Stop as the running action sees it: the user's Stop cancels the token, and the action asks it at
// each of its stop checks, no more and no fewer.
class CancelToken {
  public:
    void Cancel() { cancelled_ = true; }
    void Reset() { cancelled_ = false; }
    bool Cancelled() const { return cancelled_; }

  private:
    bool cancelled_ = false;
};
