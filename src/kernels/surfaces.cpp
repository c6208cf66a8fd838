/*
 * Fills one inline of a cube trace by trace. prop_line interpolates property values between depth
 * entries, walking down the entries as the samples go down. mask_line flags the samples below a
 * surface. Both write ndp values per trace, with trace j at out + j * ndp.
 */
#include "kernels/surfaces.hpp"

#include <cmath>
#include <stdexcept>

namespace korvo::surfaces {

void prop_line(std::size_t nxl, std::size_t ndp, const double* dp,
               const std::vector<const double*>& depth_rows,
               const std::vector<const double*>& prop_rows, double* out) {
    const std::size_t nentry = depth_rows.size();
    if (nentry < 2 || prop_rows.size() != nentry) {
        throw std::invalid_argument("need the same number (at least two) of depth and property grids");
    }
    std::vector<double> depth(nentry), value(nentry);
    for (std::size_t j = 0; j < nxl; ++j) {
        for (std::size_t s = 0; s < nentry; ++s) {
            depth[s] = depth_rows[s][j];
            value[s] = prop_rows[s][j];
        }
        // The entry index carries over from sample to sample and restarts at 0 for each trace.
        std::size_t top = 0;
        double* trace = out + j * ndp;
        for (std::size_t k = 0; k < ndp; ++k) {
            const double z = dp[k];
            // Down as many layers as the sample needs: samples coarser than
            // the layers must not extrapolate along a layer they have left.
            while (z > depth[top + 1]) {
                // Throws once no entry is left below; e.g. with three entries, top reaching 2
                // leaves none.
                if (++top + 1 == nentry) throw std::out_of_range("Bottom layer depth is too small.");
            }
            const double top_z = depth[top], thickness = depth[top + 1] - top_z;
            // E.g. layer top 100, bottom 120, sample 105: weight 0.25, so the value lies a quarter
            // of the way from the top value to the bottom one.
            const double weight = thickness > 1.0 ? (z - top_z) / thickness : 0.0;
            trace[k] = value[top] + (value[top + 1] - value[top]) * weight;
        }
    }
}

void mask_line(std::size_t nxl, std::size_t ndp, const double* dp, const double* surface_row,
               double* out) {
    bool any_negative = false, all_nonpositive = true;
    for (std::size_t k = 0; k < ndp; ++k) {
        any_negative = any_negative || dp[k] < 0.0;
        all_nonpositive = all_nonpositive && dp[k] <= 0.0;
    }
    // E.g. dp 0, -1, -2 is read negated as 0, 1, 2, while dp -1, 0, 1 keeps its signs.
    const double sign = any_negative && all_nonpositive ? -1.0 : 1.0;
    for (std::size_t j = 0; j < nxl; ++j) {
        const double surface_z = std::fabs(surface_row[j]);
        double* trace = out + j * ndp;
        double flag = 0.0;
        for (std::size_t k = 0; k < ndp; ++k) {
            if (sign * dp[k] > surface_z) flag = 1.0;  // NaN never compares true
            trace[k] = flag;
        }
    }
}

}  // namespace korvo::surfaces
