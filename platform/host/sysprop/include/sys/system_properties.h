// Host stand-in of the platform's system property calls.
//
// A process-wide, thread-safe store. On first use it is filled from the file
// named by the environment variable XAMO_PROPERTY_FILE (lines of key=value;
// blank lines and lines starting with '#' are skipped), so a property can be
// set before a process starts, as setprop does on a device.
#ifndef XAMO_HOST_SYS_SYSTEM_PROPERTIES_H
#define XAMO_HOST_SYS_SYSTEM_PROPERTIES_H

#define PROP_VALUE_MAX 92

#ifdef __cplusplus
extern "C" {
#endif

// Copies the value (at most 91 characters and a zero byte) into `value` and
// returns its length; 0 with an empty text when the property is unset.
int __system_property_get(const char* name, char* value);

// Sets the property for the rest of the process. Returns 0, or -1 when the
// name is empty or the value has 92 characters or more (left unchanged).
int __system_property_set(const char* key, const char* value);

#ifdef __cplusplus
}
#endif

#endif  // XAMO_HOST_SYS_SYSTEM_PROPERTIES_H
