// COM on the program's one thread, a single-threaded apartment, for the life
// of the object.
#ifndef ORVIA_HOST_COM_APARTMENT_H_
#define ORVIA_HOST_COM_APARTMENT_H_

class ComApartment {
 public:
  ComApartment();
  ~ComApartment();

  ComApartment(const ComApartment&) = delete;
  ComApartment& operator=(const ComApartment&) = delete;

 private:
  // Whether there is an initialisation of ours to balance: one that failed
  // (the thread is already in another apartment) is not, and uninitialising
  // anyway would take COM away from whoever set that apartment up.
  bool initialised;
};

#endif  // ORVIA_HOST_COM_APARTMENT_H_
