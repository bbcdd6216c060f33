// pthread_create, refused at the creation that creations_left counts down to.
#include <pthread.h>

#include <cerrno>

#include "refusal_wraps.h"

namespace pq_refusal {
int creations_left = -1;
int started = 0;
}  // namespace pq_refusal

extern "C" {
int __real_pthread_create(pthread_t *, const pthread_attr_t *, void *(*)(void *), void *);

int __wrap_pthread_create(pthread_t *thread, const pthread_attr_t *attr, void *(*start)(void *),
                          void *arg) {
  using namespace pq_refusal;
  if (creations_left == 0) return EAGAIN;
  if (creations_left > 0) --creations_left;
  ++started;
  return __real_pthread_create(thread, attr, start, arg);
}
}
