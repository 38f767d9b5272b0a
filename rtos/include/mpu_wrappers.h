/* Memory protection wrappers: this configuration has no MPU. */
#ifndef MPU_WRAPPERS_H
#define MPU_WRAPPERS_H

#define PRIVILEGED_FUNCTION
#define PRIVILEGED_DATA
#define portUSING_MPU_WRAPPERS 0

#endif /* MPU_WRAPPERS_H */
