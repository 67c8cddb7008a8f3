// SPDX-License-Identifier: Apache-2.0
/*
 * The platform's system property calls, as the C library of the device
 * declares them.
 */
#ifndef HUX_PLATFORM_SYSTEM_PROPERTIES_H
#define HUX_PLATFORM_SYSTEM_PROPERTIES_H

#ifndef PROP_VALUE_MAX
#define PROP_VALUE_MAX 92
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Copies the value (at most PROP_VALUE_MAX - 1 characters and a zero byte)
 * into `value` and returns its length; 0 with an empty text when unset. */
__attribute__((visibility("default"))) int __system_property_get(const char* name, char* value);

/* Sets the property. Returns 0, or -1 when it was refused. */
__attribute__((visibility("default"))) int __system_property_set(const char* key,
                                                                 const char* value);

#ifdef __cplusplus
}
#endif

#endif /* HUX_PLATFORM_SYSTEM_PROPERTIES_H */
