// Disorientation search over all pairs of symmetry operators.
#include "orient/orient.hpp"

namespace orient {

// Tries n x n operator pairs, 576 for n = 24; S_i·g1 depends on i alone, so it is formed once per
// outer pass.
void disg(const symop_table& table, const int32_t& n, const euler_triple& e1,
          const euler_triple& e2, orientation_matrix& dg, vector3& axis, float& angle) {
  orientation_matrix g1;
  orientation_matrix g2;
  etog(e1, g1);
  etog(e2, g2);
  // Just below pi (3.1415927), so a half-turn candidate fails the strict test below; if nothing
  // smaller turns up, dg and axis keep what the caller had in them.
  angle = 3.1415f;
  if (n < 1) return;
  for (int32_t i = 1; i <= n; ++i) {
    orientation_matrix s;
    orientation_matrix a;
    symop(table, i, s);
    mtom(s, g1, a);
    for (int32_t j = 1; j <= n; ++j) {
      orientation_matrix b;
      orientation_matrix bt;
      orientation_matrix m;
      symop(table, j, s);
      mtom(s, g2, b);
      trans(b, bt);
      mtom(a, bt, m);
      vector3 u;
      float omega;
      gtoaa(m, u, omega);
      if (omega < angle) {  // strict: the first pair at the smallest angle wins
        // Angle, axis and matrix change together so that they describe one pair; an angle of 0 is
        // accepted here, although gtoaa then gives no usable axis.
        angle = omega;
        axis = u;
        dg = m;
      }
    }
  }
}

void disgfz(const symop_table& table, const int32_t& n, const euler_triple& e1,
            const euler_triple& e2, orientation_matrix& dg, vector3& axis, float& angle) {
  orientation_matrix g1;
  orientation_matrix g2;
  etog(e1, g1);
  etog(e2, g2);
  angle = 0.5f * const1;
  if (n < 1) return;
  for (int32_t i = 1; i <= n; ++i) {
    orientation_matrix s;
    orientation_matrix a;
    orientation_matrix at;
    symop(table, i, s);
    mtom(s, g1, a);
    trans(a, at);
    for (int32_t j = 1; j <= n; ++j) {
      orientation_matrix b;
      orientation_matrix bt;
      symop(table, j, s);
      mtom(s, g2, b);
      trans(b, bt);
      orientation_matrix candidates[2];
      mtom(a, bt, candidates[0]);
      // The transpose of the first candidate, since (a·bᵀ)ᵀ = b·aᵀ: same angle, opposite axis, so
      // a pair whose axis is (-0.6, -0.48, -0.64) can still pass the all-positive test.
      mtom(b, at, candidates[1]);
      for (const orientation_matrix& m : candidates) {
        vector3 u;
        float omega;
        gtoaa(m, u, omega);
        // A NaN axis component fails its test, so zero-angle candidates never pass.
        if (u(1) > 0.0f && u(2) > 0.0f && u(3) > 0.0f && omega < angle) {
          angle = omega;
          axis = u;
          dg = m;
        }
      }
    }
  }
}

}  // namespace orient
