// Resource ids shared by the resource script and the program.
#ifndef ORVIA_HOST_RESOURCE_H_
#define ORVIA_HOST_RESOURCE_H_

#define IDI_APP_ICON 101

#endif  // ORVIA_HOST_RESOURCE_H_
